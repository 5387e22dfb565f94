/*
 * Tests the TypeScript route extractor: the helpers that normalise method tokens, read string
 * arguments, rewrite bracket segments and find exported methods; the table that merges methods per
 * path; the JSON payload; and extraction from verb calls, decorators, route objects, file layouts
 * and Bun.serve options. routes_of turns each ROUTE node into one "path METHOD ..." string while
 * checking the fields every such node shares, so each case compares a plain list of strings. The
 * last test runs the full build over a temporary repository and checks that two calls on one path
 * end up in a single node.
 */
#include "extractors/ts_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/build.h"
#include "extractors/output_qnames.h"
#include "support/temp_repo.h"
#include "text/json_reader.h"
#include "text/json_text.h"

namespace tarnwick {
namespace {

// Fixed ids passed to the extractor; routes_of checks each node's repo and parent against them.
constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

// Each route as "path METHOD METHOD ..." read back from the cells, in node
// order; also checks what every ROUTE node shares.
std::vector<std::string> routes_of(const ExtractorOutput& output, std::string_view rel_path) {
    std::vector<std::string> routes;
    // The extractor is expected to give nodes only, so any edge fails every case that reaches this
    // helper.
    EXPECT_TRUE(output.edges.empty());
    for (const Node& node : output.nodes) {
        // at() throws when the nav maps lack an entry for a node, so a missing qname or name shows
        // up as a test error rather than as an empty string.
        const std::string& qname = output.nav.qnames.at(node.id);
        const std::string& path = output.nav.names.at(node.id);
        EXPECT_EQ(qname, "route:" + path);
        // The id is derived from "code", the repo, the kind and the qname, so two nodes with the
        // same path would have the same id.
        EXPECT_EQ(node.id, node_id("code", repo, node_kind::ROUTE, qname));
        EXPECT_EQ(node.repo, repo);
        EXPECT_EQ(node.confidence, Confidence::Medium);
        EXPECT_EQ(output.nav.kinds.at(node.id), node_kind::ROUTE);
        EXPECT_EQ(output.nav.parents.at(node.id), module_id);
        // The string starts with the path, and one method is appended per cell in cell order, e.g.
        // "/users GET POST".
        std::string route = path;
        for (const Cell& cell : node.cells) {
            EXPECT_EQ(cell.kind, cell_type::ROUTE_METHOD);
            const auto* json = std::get_if<JsonPayload>(&cell.payload);
            if (json == nullptr) {
                ADD_FAILURE() << "not a Json cell";
                continue;
            }
            // Each payload must be exactly this prefix, the method, then this suffix: the handler
            // is empty, line and col are zero, and the file is escaped the same way the extractor
            // escapes it.
            const std::string prefix = R"({"method":")";
            const std::string suffix = R"(","handler":"","file":")" + json_escape_text(rel_path) + R"(","line":0,"col":0})";
            const std::string_view text = json->json;
            if (!text.starts_with(prefix) || !text.ends_with(suffix)) {
                ADD_FAILURE() << text;
                continue;
            }
            // The method is whatever lies between prefix and suffix: for {"method":"GET",...} that
            // is "GET".
            route += " " + std::string(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
        }
        routes.push_back(route);
    }
    return routes;
}

// The default "server.ts" fits none of the file-route layouts in FileRoutes, so only routes the
// text declares are expected.
std::vector<std::string> routes_in(std::string_view text, std::string_view rel_path = "server.ts") {
    return routes_of(extract_ts_routes(text, rel_path, module_id, repo), rel_path);
}

using Routes = std::vector<std::string>;
// One input text and the routes it should give, in node order.
struct Case {
    std::string text;
    Routes routes;
};

void expect_cases(std::span<const Case> cases, std::string_view rel_path = "server.ts") {
    // The failing text is streamed after the check so a broken case can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(routes_in(c.text, rel_path), c.routes) << c.text;
}

// Each helper is tested on its own, before the whole extractor.
TEST(TsRoutes, HelperRules) {
    // Tokens are trimmed and lower-cased; "*", "any" and "ALL" all become "all".
    EXPECT_EQ(http_method_token("  get "), "get");
    EXPECT_EQ(http_method_token("Options"), "options");
    for (const std::string_view all : {"*", "any", "ALL"}) EXPECT_EQ(http_method_token(all), "all") << all;
    // Only whole known names count: "GETS" is not read as "get", and a quoted token is rejected.
    for (const std::string_view none : {"FETCH", "", "GETS", "'GET'"}) EXPECT_EQ(http_method_token(none), std::nullopt);

    // The string must be inside the first "(": a quote before any "(" or after a ")" gives
    // nothing, as does an unclosed literal.
    EXPECT_EQ(first_string_argument("@Get(':id')"), ":id");
    EXPECT_EQ(first_string_argument("@Get(  \"a\\\"b\" )"), "a\\\"b");  // raw, escape kept
    EXPECT_EQ(first_string_argument("@Get(`x`)"), "x");
    EXPECT_EQ(first_string_argument("@Get()"), std::nullopt);
    EXPECT_EQ(first_string_argument("@Get(x) 'y'"), std::nullopt);  // ")" before any quote
    EXPECT_EQ(first_string_argument("@Get('x"), std::nullopt);
    EXPECT_EQ(first_string_argument("'x'"), std::nullopt);

    // The list is split on commas, quotes are dropped, empty and unknown items are skipped and "*"
    // becomes "all"; items keep their order.
    EXPECT_EQ(method_list_tokens(" 'GET', \"post\" , `Put`,fetch,, '*' "),
              (std::vector<std::string>{"get", "post", "put", "all"}));
    EXPECT_TRUE(method_list_tokens("").empty());

    EXPECT_EQ(bracket_segment_params("users/[id]"), "users/:id");
    EXPECT_EQ(bracket_segment_params("items/[...slug]"), "items/:slug");
    EXPECT_EQ(bracket_segment_params("[[...opt]]/x"), ":[...opt]/x");  // the name runs to the first "]"
    // Leading dots of any count are dropped from the name, and an unclosed "[" still turns into a
    // parameter.
    EXPECT_EQ(bracket_segment_params("a/[..x]/[open"), "a/:x/:open");
    EXPECT_EQ(bracket_segment_params("[......dots]"), ":dots");

    // Methods come back sorted ("get" before "post") whatever their order in the text, and a name
    // starting with a method, such as GETTER, counts as that method.
    EXPECT_EQ(exported_route_methods("export async function POST() {}\nexport const GET = h"),
              (std::vector<std::string>{"get", "post"}));
    EXPECT_EQ(exported_route_methods("export function GETTER() {}"), (std::vector<std::string>{"get"}));
    // A default export gives "all" only when the file exports no named method; next to HEAD it
    // adds nothing.
    EXPECT_EQ(exported_route_methods("export default function handler() {}"), (std::vector<std::string>{"all"}));
    EXPECT_EQ(exported_route_methods("export default h;\nexport const HEAD = h"), (std::vector<std::string>{"head"}));
    EXPECT_TRUE(exported_route_methods("function GET() {}").empty());
}

// Methods are merged per path without regard to case and kept in first-added order, paths are
// sorted by bytes ("/a" < "/ab" < "/b"), and a path holding "${" is never stored.
TEST(TsRoutes, TableKeepsOneEntryPerPathInByteOrder) {
    RouteTable table;
    add_route_method(table, "/b", "GET");
    add_route_method(table, "/b", "get");
    add_route_method(table, "/b", "Post");
    add_route_method(table, "/a", "all");
    add_route_method(table, "/x/${id}", "get");
    add_route_method(table, "/ab", "get");
    // Copying the map into a vector makes its iteration order part of the comparison.
    std::vector<std::pair<std::string, std::vector<std::string>>> entries(table.routes.begin(), table.routes.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                           {"/a", {"all"}}, {"/ab", {"get"}}, {"/b", {"get", "post"}}}));
}

// The method is upper-cased in the payload, and the file name is written out through the JSON
// escaper.
TEST(TsRoutes, PayloadGoesThroughTheJsonEscaper) {
    EXPECT_EQ(route_method_json("get", "server.ts"),
              R"({"method":"GET","handler":"","file":"server.ts","line":0,"col":0})");
    EXPECT_EQ(route_method_json("all", "src\\a\"b.ts"),
              R"({"method":"ALL","handler":"","file":"src\\a\"b.ts","line":0,"col":0})");
    // A control character in a file name must still give valid JSON.
    const std::string json = route_method_json("post", "a\nb\x01.ts");
    EXPECT_EQ(json, R"({"method":"POST","handler":"","file":"a\nb\u0001.ts","line":0,"col":0})");
    EXPECT_TRUE(is_valid_json(json)) << json;
}

TEST(TsRoutes, CallRoutes) {
    // 256 bytes in all ("/" plus 255 'p'); the case below shows that 257 bytes are rejected.
    const std::string long_path = "/" + std::string(255, 'p');
    // The methods for a path do not follow their position in the text: delete comes before put on
    // the line but is listed after it.
    const Case cases[] = {
        {"router.get('/users', h)\nrouter.post('/users', h)", {"/users GET POST"}},
        {"app.delete( \"/a\" , h); app.put(`/a`, h); app.all('/b', h)", {"/a PUT DELETE", "/b ALL"}},
        // Only the first occurrence of each verb's pattern on a line counts.
        {"r.get('nope', h); r.get('/later', h)", {}},
        {"r.get('/one', h); r.get('/two', h)", {"/one GET"}},
        {"  r.options('/o', h)  \r\n\tr.head('/o', h)", {"/o OPTIONS HEAD"}},
        {"r.patch(\n'/next-line', h)", {}},
        // Client markers silence the whole line.
        {"axios.get('/users', config)", {}},
        {"expect(api.get('/users', h)).toBe(1)", {}},
        {"const r = await fetch(x); r.get('/users', h)", {}},
        {"got.post('/a', h)\nr.post('/a', h)", {"/a POST"}},
        // Template literals: a substitution drops the path, a plain one counts.
        {"r.get(`/users/${id}`, h)", {}},
        {"r.get(`/users`, h)", {"/users GET"}},
        // Length and shape of the literal; no escape handling.
        {"r.get('" + long_path + "', h)", {long_path + " GET"}},
        {"r.get('" + long_path + "p', h)", {}},
        {"r.get('', h); r.post('users', h)", {}},
        {"r.get('/a\\', h)", {"/a\\ GET"}},
        {"r.get('/unclosed", {}},
        // Byte order of the paths: "Z" (0x5A) before "a" (0x61).
        {"r.get('/alpha', h)\nr.get('/Zeta', h)", {"/Zeta GET", "/alpha GET"}},
    };
    expect_cases(cases);
}

// A verb call registers a route only when a "," follows the path, possibly after spaces or line
// breaks; a lone argument, a concatenation or the end of the text makes it a request.
TEST(TsRoutes, VerbCallIsARouteOnlyWithAHandlerAfterThePath) {
    const Case cases[] = {
        // Registrations: a "," after the path, a handler or middleware after it.
        {"router.get('/x', handler)", {"/x GET"}},
        {"app.post('/x', auth, h)", {"/x POST"}},
        {"app.put('/x'  ,h)", {"/x PUT"}},
        {"router.delete(\"/x/:id\", async (req, res) => {\n  res.end();\n});", {"/x/:id DELETE"}},
        {"app.get('/x',\n  (req, res) => res.json([]));", {"/x GET"}},
        {"app.get('/x',\r\n  h);", {"/x GET"}},
        {"app.patch('/x'\n  , h);", {"/x PATCH"}},
        // Requests: the path is the call's only argument, or is used otherwise.
        {"api.get('/api/orders')", {}},
        {"http.get('/x')", {}},
        {"client.delete('/x/1')", {}},
        {"const r = await api.post('/api/orders');", {}},
        {"useEffect(() => { api.get('/api/orders').then(setOrders); }, []);", {}},
        {"this.http.get(`/api/orders`)", {}},
        {"api.get('/a' + id, h)", {}},
        {"api.get('/a'\n)\nnext('/b', h)", {}},
        {"app.get('/x'", {}},
        {"app.get('/x'   ", {}},
        // A request and a registration on one line.
        {"api.get('/a'); router.post('/b', h)", {"/b POST"}},
    };
    expect_cases(cases);
}

// Line comments, block comments and doc comments hide every route form; a comment marker inside a
// string or a regular expression does not open a comment.
TEST(TsRoutes, CommentsRegisterNothing) {
    const Case cases[] = {
        // A doc comment's example against the same registration in code.
        {"/**\n * Example:\n *\n *     app.get('/user/:uid/photos/:file', function(req, res){\n *     });\n */\n"
         "res.sendFile = function sendFile(path, options, callback) {};",
         {}},
        {"app.get('/user/:uid/photos/:file', function(req, res){\n});", {"/user/:uid/photos/:file GET"}},
        {"// router.post('/old', h)\nrouter.post('/new', h)", {"/new POST"}},
        {"router.put('/a', h) // router.put('/b', h)", {"/a PUT"}},
        {"/* @Controller('users')\n@Get(':id') */\n@Get('x')", {"/x GET"}},
        {"// s.route({ method: 'GET', path: '/c' })\ns.route({ method: 'GET', path: '/d' })", {"/d GET"}},
        {"/* Bun.serve({ routes: { '/c': h } }) */ Bun.serve({ routes: { '/d': h } })", {"/d ALL"}},
        // Comment markers inside literals and regular expressions open nothing.
        {"app.get('/a//b', h)", {"/a//b GET"}},
        {"const p = s.replace(/\\/*$/, '');\napp.get('/after', h) // */", {"/after GET"}},
    };
    expect_cases(cases);
    // An exported method in a comment does not make a file route.
    EXPECT_EQ(routes_in("// export function GET() {}\nexport function POST() {}", "pages/api/a.ts"),
              (Routes{"/api/a POST"}));
}

// The controller's path is joined with the method's path and extra slashes are dropped:
// "/v1/users/" and "/:id/" give "/v1/users/:id". With no path on either side the route is "/".
// Paths are sorted by bytes, so "/users" comes before "/users/:id".
TEST(TsRoutes, DecoratorRoutes) {
    const Case cases[] = {
        {"@Controller('users')\nclass C {\n  @Get(':id')\n  one() {}\n  @Post()\n  make() {}\n}",
         {"/users POST", "/users/:id GET"}},
        {"@Controller('/v1/users/')\n@Get('/:id/')\n@Delete(':id')", {"/v1/users/:id GET DELETE"}},
        // A controller without a string argument resets the prefix.
        {"@Controller('a')\n@Get('x')\n@Controller()\n@Put('y')", {"/a/x GET", "/y PUT"}},
        {"@Get()\n@All('')\n@Head('/')", {"/ GET ALL HEAD"}},
        {"@Patch(`p`)\n@Options('o')", {"/o OPTIONS", "/p PATCH"}},
        // Only at the start of the trimmed line; the name is case-sensitive.
        {"  @Get('a')\nx = @Get('b')\n@get('c')", {"/a GET"}},
        {"@Controller('${base}')\n@Get('x')", {}},
    };
    expect_cases(cases);
}

// A call may hold one object or an array of them; each object needs a known method and a path that
// starts with "/" and has only allowed bytes.
TEST(TsRoutes, RouteObjects) {
    const Case cases[] = {
        {"app.route({ method: ['GET', 'post'], path: '/items', handler })", {"/items GET POST"}},
        {"server.route({ path: '/items', handler })", {}},
        {"server.route({ method: 'FETCH', path: '/items' })", {}},
        {"server.route({ method: '*', path: '/any' })", {"/any ALL"}},
        {"server.route({ method: 'GET', path: '/a b' })", {}},
        {"server.route([{ method: 'GET', path: '/a' }, { \"method\": \"put\", 'path': \"/b\" }])",
         {"/a GET", "/b PUT"}},
        // Method forms: an unrecognised token tries the next form; a list ends the search.
        {"s.route({ method: h, 'method': 'delete', path: '/d' })", {"/d DELETE"}},
        {"s.route({ method: ['FETCH'], 'method': 'get', path: '/e' })", {}},
        {"s.route({ method: ['get', path: '/f' })", {}},
        // Path: escapes are skipped while reading, kept raw; bad bytes drop it.
        {"s.route({ method: 'GET', path: '/q\\'x' })", {}},
        {"s.route({ method: 'GET', path: \"/a(b)\" })", {}},
        {"s.route({ method: 'GET', path: '/${x}' })", {}},
        {"s.route({ method: 'GET', path: 'rel' })", {}},
        // Brackets inside strings do not close the call or the object.
        {"s.route({ method: 'GET', path: '/p', note: ')}' })", {"/p GET"}},
        // An unclosed object ends the call; an unclosed call records nothing,
        // and a later call is still read.
        {"s.route({ method: 'GET', path: '/ok' }, { method: 'GET', path: '/no' ) x", {"/ok GET"}},
        {"s.route({ method: 'GET', path: '/no' }\ns.route({ method: 'POST', path: '/yes' })", {"/yes POST"}},
        {"s.route(", {}},
    };
    expect_cases(cases);
}

// Backslash separators are read like "/". Under pages/api an "index" segment is dropped only below
// a folder ("users/index" gives "/api/users"), app/api needs a file named route below the api
// folder, and src/routes needs +server with a .ts or .js extension.
TEST(TsRoutes, FileRoutes) {
    struct FileCase {
        std::string rel_path;
        std::string text;
        Routes routes;
    };
    // Exports GET and POST, shared by the cases that expect both methods.
    const std::string get_post = "export async function GET() {}\nexport const POST = h";
    const FileCase cases[] = {
        {"pages/api/users/[id].ts", "export default function handler() {}", {"/api/users/:id ALL"}},
        {"pages\\api\\users\\[id].ts", "export default function handler() {}", {"/api/users/:id ALL"}},
        {"web/pages/api/users/index.ts", get_post, {"/api/users GET POST"}},
        {"pages/api/index.ts", get_post, {"/api/index GET POST"}},
        {"pages/api/hello.tsx", "export function PUT() {}", {"/api/hello PUT"}},
        {"pages/api/readme.md", get_post, {}},
        // A "pages/api/" file that fails its test is not read as "app/api/".
        {"pages/api/app/api/x/route.rb", get_post, {}},
        {"pages/api/a.ts", "function handler() {}", {}},
        {"app/api/items/[...slug]/route.ts", "export async function GET() {}", {"/api/items/:slug GET"}},
        {"app\\api\\items\\route.jsx", "export default h", {"/api/items ALL"}},
        {"app/api/route.ts", get_post, {}},
        {"app/api/items/handler.ts", get_post, {}},
        {"src/routes/blog/[slug]/+server.ts", get_post, {"/blog/:slug GET POST"}},
        {"src\\routes\\blog\\[slug]\\+server.ts", get_post, {"/blog/:slug GET POST"}},
        {"src/routes/+server.js", get_post, {"/ GET POST"}},
        {"site/routes/health/+server.js", "export const GET = h", {"/health GET"}},
        {"src/routes/health/+server.tsx", get_post, {}},
        {"src/lib/+server.ts", get_post, {}},
        // The file route joins the routes the text declares.
        {"src/routes/a/+server.ts", "export const GET = h\nrouter.post('/a', h)", {"/a POST GET"}},
    };
    // rel_path is streamed on failure, since several cases share the same text.
    for (const FileCase& c : cases) {
        EXPECT_EQ(routes_in(c.text, c.rel_path), c.routes) << c.rel_path;
    }
}

// Only a top-level "routes" key counts; each key must start with "/" and be followed by ":". A
// plain handler gives "all", and an object of upper-case method keys gives those methods.
TEST(TsRoutes, BunServeRoutes) {
    const Case cases[] = {
        {"Bun.serve({ port: 3000, routes: { '/health': () => new Response('ok') } })", {"/health ALL"}},
        {"Bun.serve({\r\n  routes: {\r\n    '/crlf':\r\n      { POST: p },\r\n  },\r\n})", {"/crlf POST"}},
        {"Bun.serve({\n  routes: {\n    \"/users/:id\":\n      { GET: getUser, DELETE: (r) => del(r) },\n  },\n})",
         {"/users/:id GET DELETE"}},
        // Only a routes key at the top of the options, standing on its own.
        {"Bun.serve({ tls: { routes: { '/nested': h } } })", {}},
        {"Bun.serve({ myroutes: { '/mine': h } })", {}},
        {"Bun.serve({ note: 'routes: {', routes: { '/real': h } })", {"/real ALL"}},
        // Method objects: upper-case keys standing on their own.
        {"Bun.serve({ routes: { '/m': { get: a, xPOST: b, PUT: c } } })", {"/m PUT"}},
        {"Bun.serve({ routes: { '/none': { handler: h } } })", {}},
        // Keys must begin with "/" and be followed by ":".
        {"Bun.serve({ routes: { 'api': h, '/k' : h, '/v', } })", {"/k ALL"}},
        {"Bun.serve(options)", {}},
        {"Bun.serve({ routes: [] })", {}},
        {"Bun.serve({ routes: { '/open': h }", {}},
        {"Bun.serve({ routes: { '/a': h } })\nBun.serve({ routes: { '/b': { POST: p } } })", {"/a ALL", "/b POST"}},
    };
    expect_cases(cases);
}

// Checks that the full build, after merging every graph, keeps one ROUTE node for a path
// registered by two separate calls.
TEST(TsRoutes, GenerateMakesOneRouteNodeForTwoVerbCalls) {
    testing_support::TempRepo temp;
    temp.write("server.ts", "router.get('/users', h)\nrouter.post('/users', h)\n");
    const auto built = generate_full(temp.root);
    ASSERT_TRUE(built.ok()) << built.error();
    // The repo id depends on the temporary root, so it is computed here rather than taken from the
    // fixed id above.
    const RepoId repo_id = repo_id_for_path(temp.root);
    const NodeId route_id = node_id("code", repo_id, node_kind::ROUTE, "route:/users");
    std::vector<const Node*> found;
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Node& node : graph.nodes) {
            if (node.id == route_id) {
                found.push_back(&node);
                EXPECT_EQ(graph.nav.kinds.at(node.id), node_kind::ROUTE);
            }
        }
    }
    // ASSERT stops the test before found[0] is read when no node, or more than one, was found.
    ASSERT_EQ(found.size(), 1u);
    ASSERT_GE(found[0]->cells.size(), 2u);
    // Cells keep the order of the calls in the file: GET from the first line, then POST.
    EXPECT_EQ(found[0]->cells[0],
              (Cell{cell_type::ROUTE_METHOD,
                    JsonPayload{R"({"method":"GET","handler":"","file":"server.ts","line":0,"col":0})"}}));
    EXPECT_EQ(found[0]->cells[1],
              (Cell{cell_type::ROUTE_METHOD,
                    JsonPayload{R"({"method":"POST","handler":"","file":"server.ts","line":0,"col":0})"}}));
}

}  // namespace
}  // namespace tarnwick
