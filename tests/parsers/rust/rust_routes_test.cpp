#include "parsers/code/rust/rust_routes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>

#include "rust_test_support.h"

namespace tarnwick::rust_test {
namespace {

Strings routes_of(const FileParse& parse) { return qnames_of_kind(parse, node_kind::ROUTE); }

struct RouteCase {
    std::string source;
    Strings routes;
    Strings handlers;  // HANDLED_BY references
};

void expect_routes(const std::vector<RouteCase>& cases) {
    for (const RouteCase& c : cases) {
        const FileParse parse = rust_test::parse(c.source);
        EXPECT_EQ(routes_of(parse), c.routes) << c.source;
        EXPECT_EQ(refs_of(parse, edge_category::HANDLED_BY), c.handlers) << c.source;
    }
}

TEST(RustRoutes, AttributeRoutesAreHandledByTheModule) {
    const FileParse parse = rust_test::parse("#[get(\"/users\")]\nasync fn list() {}\n");
    EXPECT_EQ(routes_of(parse), (Strings{"GET /users"}));
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /users");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->confidence, Confidence::Strong);
    EXPECT_EQ(route->cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, "GET")}));
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY), (Strings{"GET /users -> src::db"}));
    EXPECT_FALSE(parse.nav.parents.contains(route->id));

    struct Case {
        std::string source;
        Strings routes;
    };
    const std::vector<Case> cases = {
        {"#[post(\"/users/{id}\")]\nfn f() {}\n", {"POST /users/{id}"}},
        {"#[get(\"/x\", wrap = \"Auth\")]\nfn f() {}\n", {"GET /x"}},
        {"#[put(\"/p\")]\n#[patch(\"/q\")]\nfn f() {}\n", {"PUT /p", "PATCH /q"}},
        {"#[delete(\"/d\")]\n#[head(\"/h\")]\n#[options(\"/o\")]\nfn f() {}\n", {"DELETE /d", "HEAD /h", "OPTIONS /o"}},
        {"#[get(\"/users\")]\nfn a() {}\n#[get(\"/users\")]\nfn b() {}\n", {"GET /users", "GET /users"}},
        {"#[ get(\"/x\")]\nfn f() {}\n", {}},
        {"#[web::get(\"/x\")]\nfn f() {}\n", {}},
        {"#[route(\"/x\", method = \"GET\")]\nfn f() {}\n", {}},
        {"#[get(PATH)]\nfn f() {}\n", {}},
        {"#[connect(\"/x\")]\nfn f() {}\n", {}},
        {"struct S;\nimpl S {\n    #[get(\"/x\")]\n    fn f() {}\n}\n", {}},
        {"mod api {\n    #[get(\"/x\")]\n    fn f() {}\n}\n", {}},
    };
    for (const Case& c : cases) {
        const FileParse p = rust_test::parse(c.source);
        EXPECT_EQ(routes_of(p), c.routes) << c.source;
        EXPECT_EQ(edges_of(p, edge_category::HANDLED_BY).size(), c.routes.size()) << c.source;
    }
}

TEST(RustRoutes, RouteCalls) {
    expect_routes({
        {"let app = Router::new().route(\"/users\", get(list_users).post(create_user));\n",
         {"GET /users", "POST /users"},
         {"GET /users -> Bare(list_users)", "POST /users -> Bare(create_user)"}},
        {".route(\"/users/:id\", get(handlers::users::show))", {"GET /users/:id"}, {"GET /users/:id -> Bare(show)"}},
        {".route(\"/\", get(|| async { \"hi\" }))", {"GET /"}, {}},
        {".route(\"/x\", web::get().to(index))", {"GET /x"}, {}},
        {".route(\"/w\", web::get(w))", {"GET /w"}, {"GET /w -> Bare(w)"}},
        {".route(\"/f\", forget(x).target_get(y))", {}, {}},
        {".route(\"/n\", get(9lives))", {"GET /n"}, {}},
        {".route(\"/u\", get(_under))", {"GET /u"}, {"GET /u -> Bare(_under)"}},
        // The methods are tried in a fixed order, not the written one.
        {".route(\"/m\", delete(d).get(g).options(o).head(h).patch(pa).put(pu).post(po))",
         {"GET /m", "POST /m", "PUT /m", "PATCH /m", "DELETE /m", "HEAD /m", "OPTIONS /m"},
         {"GET /m -> Bare(g)", "POST /m -> Bare(po)", "PUT /m -> Bare(pu)", "PATCH /m -> Bare(pa)",
          "DELETE /m -> Bare(d)", "HEAD /m -> Bare(h)", "OPTIONS /m -> Bare(o)"}},
        // Only the first get( of the arguments counts.
        {".route(\"/g\", get(a).get(b))", {"GET /g"}, {"GET /g -> Bare(a)"}},
        {".route(PATH, get(h));\nlet s = \"/later\";\n", {}, {}},
        {".route(\"/users\", get(list_users))\n.route(\"/users\", get(list_users))\n", {"GET /users"},
         {"GET /users -> Bare(list_users)"}},
        {".route(\"/a\\\"b\", get(h))", {"GET /a\\\"b"}, {"GET /a\\\"b -> Bare(h)"}},
        {".route(\"/p\", get(h).post(\")\"))", {"GET /p", "POST /p"}, {"GET /p -> Bare(h)"}},
        // An unclosed call makes nothing; the next call is read on its own.
        {".route(\"/a\", get(a)\n.route(\"/b\", get(b))", {"GET /b"}, {"GET /b -> Bare(b)"}},
        {".route(\"/a\", get(a)\n.route(\"/b\", get(b)", {}, {}},
        {".route(\"/unterminated, get(h))", {}, {}},
        {".route(get(h))", {}, {}},
        {".route( \"/spaced\", get(h))", {"GET /spaced"}, {"GET /spaced -> Bare(h)"}},
        {".route(r\"/raw\", get(h))", {"GET /raw"}, {"GET /raw -> Bare(h)"}},
    });
    const FileParse parse = rust_test::parse(".route(\"/users\", get(list_users))");
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /users");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->confidence, Confidence::Medium);
    EXPECT_EQ(route->cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, "GET")}));
    EXPECT_TRUE(parse.edges.empty());
    ASSERT_EQ(parse.unresolved.size(), 1u);
    EXPECT_EQ(parse.unresolved[0].from_module, id_of(node_kind::MODULE, "src::db"));
}

TEST(RustRoutes, BuilderChains) {
    const std::string filler_251(251, ' ');
    const std::string filler_252(252, ' ');
    std::string two_byte_chars = " ";
    for (int i = 0; i < 200; ++i) two_byte_chars += "\xC3\xA9";  // é: the window ends inside one
    expect_routes({
        {"app.at(\"/hello\", get(hello));", {"GET /hello"}, {}},
        {"Router::with_path(\"users\").get(list)", {}, {}},
        {"Router::with_path(\"/users\").get(list)", {"GET /users"}, {}},
        {"Route::new().at(\"/a\", get(a)).at(\"/b\", post(b))", {"GET /a", "POST /a", "POST /b"}, {}},
        {".at(\"x\", get(a))", {}, {}},
        {".at(\"\", get(a))", {}, {}},
        {".at(\"/a\", get(a));\n.at(\"/a\", get(a));", {"GET /a"}, {}},
        {".at(\"/f\", forget(a))", {}, {}},
        {".at(\"/d\").delete(d).options(o)", {"DELETE /d", "OPTIONS /d"}, {}},
        {".at(\"/w\")" + filler_251 + ".get(", {"GET /w"}, {}},
        {".at(\"/w\")" + filler_252 + ".get(", {}, {}},
        {".at(\"/w\")" + two_byte_chars + ".get(", {}, {}},
        // The path must close before the call does.
        {".at(PATH).get(h);\nlet s = \"/late\";", {}, {}},
        {".at(\"/open\", get(a)", {}, {}},
        {".at(format!(\"/{}\", name), get(a))", {}, {}},
        {"// .at(\"/doc\", get(a))\n", {}, {}},
        {"Router::with_path(\"/s\").get(a); /* Router::with_path(\"/c\").get(b) */", {"GET /s"}, {}},
        // Found both ways: one node record per scan, one id.
        {".route(\"/a\", get(a)).at(\"/a\", get(a))", {"GET /a", "GET /a"}, {"GET /a -> Bare(a)"}},
    });
}

// A route is registered in code: a call quoted in a comment (line, block or
// doc comment) or in a literal, an attribute's or a format string's literal
// and any literal that is not the call's first argument name no path, and
// neither does a path the router refuses for not beginning with "/".
TEST(RustRoutes, OnlyRegistrationsInCodeNamePaths) {
    expect_routes({
        // A doc comment's example next to the same registration in code.
        {"/// let app = Router::new().route(\"/plain_text\", get(h));\nfn f() {}\n", {}, {}},
        {"//! .route(\"/old\", get(old))\n/* .route(\"/posts\", get(p)) */\n/** .route(\"/sessions\", post(s)) */\n",
         {}, {}},
        {"fn app() -> Router {\n    Router::new().route(\"/plain_text\", get(h))\n}\n", {"GET /plain_text"},
         {"GET /plain_text -> Bare(h)"}},
        {"/// Serves users.\nfn app() -> Router { Router::new().route(\"/users/{id}\", get(show)) }\n",
         {"GET /users/{id}"}, {"GET /users/{id} -> Bare(show)"}},
        {"Router::new().nest(\"/api\", Router::new().route(\"/users\", post(create)))", {"POST /users"},
         {"POST /users -> Bare(create)"}},
        // An attribute's argument is no path for a call without a literal one.
        {"fn r(path: &str) -> Router {\n    Router::new().route(path, get(h))\n}\n"
         "#[cfg(feature = \"typed-routing\")]\nmod typed {}\n",
         {}, {}},
        // A format string's template is no path.
        {"let path = format!(\"/{}/new\", self.name);\nrouter.route(&path, get(new).post(create));\n", {}, {}},
        {"router.route(&format!(\"/{0}/edit\", name), get(edit));", {}, {}},
        // A later literal that no registration takes.
        {"self.inner.route(path, get(h));\nf.debug_struct(\"Router\").finish()\n", {}, {}},
        // A call written inside a literal registers nothing.
        {"let s = \".route(\\\"/in_string\\\", get(h))\";", {}, {}},
        // The router refuses a path that is not rooted.
        {".route(\":foo\", get(h))", {}, {}},
        {".route(\"\", get(h))", {}, {}},
        {".route(\"/:foo\", get(h))", {"GET /:foo"}, {"GET /:foo -> Bare(h)"}},
        // A character literal's quote opens no string.
        {"let q = '\"'; let app = Router::new().route(\"/q\", get(q));", {"GET /q"}, {"GET /q -> Bare(q)"}},
    });
}

// The ".route(" rule read directly off the text, the slow way: every search
// starts afresh. The scan under test must agree with it on any text.
std::vector<std::string> reference_route_calls(std::string_view text) {
    const std::vector<std::string_view> words = {"get", "post", "put", "patch", "delete", "head", "options"};
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    auto string_end = [&](std::size_t at) -> std::size_t {
        while (at < text.size()) {
            if (text[at] == '\\') {
                at += 2;
            } else if (text[at] == '"') {
                return at;
            } else {
                ++at;
            }
        }
        return std::string_view::npos;
    };
    // Where each closed literal opens and closes (the texts below never
    // hold "//" or "/*", so no comment); an unclosed quote is read as code.
    std::vector<std::pair<std::size_t, std::size_t>> literals;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const std::size_t end = string_end(i + 1);
        if (end == std::string_view::npos) continue;
        literals.emplace_back(i, end);
        i = end;
    }
    auto in_literal = [&](std::size_t at) {
        for (const auto& [open, close] : literals) {
            if (open <= at && at <= close) return true;
        }
        return false;
    };
    auto literal_closing_at = [&](std::size_t open) -> std::size_t {
        for (const auto& [o, close] : literals) {
            if (o == open) return close;
        }
        return std::string_view::npos;
    };
    std::vector<std::string> out;
    std::set<std::string> keys;
    std::size_t p = 0;
    while (true) {
        std::size_t found = text.find(".route(", p);
        std::size_t quote = std::string_view::npos;
        std::size_t path_end = std::string_view::npos;
        for (; found != std::string_view::npos; found = text.find(".route(", found + 1)) {
            if (in_literal(found)) continue;
            quote = found + 7;
            while (quote < text.size() && text[quote] == ' ') ++quote;
            path_end = literal_closing_at(quote);
            if (path_end != std::string_view::npos && path_end > quote + 1 && text[quote + 1] == '/') break;
        }
        if (found == std::string_view::npos) break;
        const std::size_t a = found + 7;
        std::size_t depth = 1;
        std::size_t close = std::string_view::npos;
        for (std::size_t i = a; i < text.size(); ++i) {
            if (text[i] == '"') {
                i = string_end(i + 1);
                if (i == std::string_view::npos) break;
            } else if (text[i] == '(') {
                ++depth;
            } else if (text[i] == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos) {
            p = path_end + 1;
            continue;
        }
        const std::string_view args = text.substr(a, close - a);
        for (const std::string_view word : words) {
            const std::string pattern = std::string(word) + "(";
            std::size_t at = args.find(pattern);
            while (at != std::string_view::npos && at > 0 && ident(args[at - 1])) at = args.find(pattern, at + 1);
            if (at == std::string_view::npos) continue;
            std::string key(word);
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            key += " ";
            key += text.substr(quote + 1, path_end - quote - 1);
            if (keys.insert(key).second) out.push_back(key);
        }
        p = close + 1;
    }
    return out;
}

TEST(RustRoutes, RouteCallScanAgreesWithTheRuleOnRandomTexts) {
    const std::vector<std::string> pieces = {".route(", "(", ")", "\"", "\"/", "\\", "get(", "post(h)", "p/", " ", "x"};
    std::mt19937 random(20);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 80);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        FileParse parse;
        scan_rust_route_calls(text, source_layout(text, literal_syntax_of("rust")), 7, kRepo, parse);
        EXPECT_EQ(routes_of(parse), reference_route_calls(text)) << text;
    }
}

TEST(RustRoutes, LongPathsAreNotRoutes) {
    const std::string longest = "/" + std::string(2047, 'a');
    expect_routes({
        {".route(\"" + longest + "\", get(h))", {"GET " + longest}, {"GET " + longest + " -> Bare(h)"}},
        {".route(\"" + longest + "a\", get(h))", {}, {}},
        {".at(\"" + longest + "\", get(h))", {"GET " + longest}, {}},
        {".at(\"" + longest + "a\", get(h))", {}, {}},
    });
}

// Both scans over one text, with its layout.
void scan_both(std::string_view text, FileParse& parse) {
    const SourceLayout layout = source_layout(text, literal_syntax_of("rust"));
    scan_rust_route_calls(text, layout, 7, kRepo, parse);
    scan_rust_builder_routes(text, layout, ".at(", kRepo, parse);
}

TEST(RustRoutes, HostileTextsStayLinear) {
    // Each call below is left open, so a scan that walked to the end of the
    // text once per call would read it about n*n/2 times.
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += ".route(\"/a\", get(h) .at(\"/b\", x( ";
    FileParse parse;
    scan_both(unclosed, parse);
    EXPECT_TRUE(parse.nodes.empty());

    // Many calls without a literal path before one long string.
    std::string shared;
    for (int i = 0; i < 100000; ++i) shared += ".route(get(x)) .at(get(x)) ";
    shared += "\"/" + std::string(100000, 'b') + "\"";
    FileParse long_path;
    scan_both(shared, long_path);
    EXPECT_TRUE(long_path.nodes.empty());

    // Calls inside one long string with escaped quotes register nothing.
    const std::string repeated = "\\\"/.route(\\\"/x\\\", get(x)) .at(\\\"/y\\\", get(x)) ";
    std::string inside = "let s = \"";
    for (int i = 0; i < 100000; ++i) inside += repeated;
    inside += "\";";
    FileParse in_string;
    scan_both(inside, in_string);
    EXPECT_TRUE(in_string.nodes.empty());

    // Calls after an unclosed block comment register nothing either.
    std::string commented = "/* ";
    for (int i = 0; i < 100000; ++i) commented += ".route(\"/a\", get(h)) .at(\"/b\", get(h)) ";
    FileParse in_comment;
    scan_both(commented, in_comment);
    EXPECT_TRUE(in_comment.nodes.empty());
}

}  // namespace
}  // namespace tarnwick::rust_test
