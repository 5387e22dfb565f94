/*
 * Tests for route detection while parsing a PHP file as routes/api.php, module routes::api. Facade
 * calls, resource declarations, verb calls on router objects, method-list maps and route
 * attributes each become ROUTE nodes named "METHOD path". Call-based routes are medium confidence
 * and leave their controller handlers as unresolved HANDLED_BY references. Attribute routes are
 * strong and link directly to the class or method that carries them. The helpers for quoted
 * strings and bracketed lists are also checked on their own.
 */
#include "parsers/code/php/php_routes.h"

#include <gtest/gtest.h>

#include "parsers/parse_test_support.h"
#include "parsers/code/php/php_parser.h"

namespace tarnwick::php_test {
namespace {

using namespace parse_test;

FileParse parse_routes(std::string_view source) {
    return parsed_or_empty(parse_php(SharedText(source), "routes/api.php", "routes::api", kRepo));
}

// Every route node as "METHOD path (confidence)", in node order.
Strings routes_of(const FileParse& parse) {
    Strings out;
    for (const Node& node : parse.nodes) {
        if (parse.nav.kinds.at(node.id) != node_kind::ROUTE) continue;
        // Any confidence other than Strong prints as medium.
        out.push_back(parse.nav.qnames.at(node.id) + (node.confidence == Confidence::Strong ? " (strong)" : " (medium)"));
    }
    return out;
}

TEST(PhpRoutes, FacadeCalls) {
    struct Case {
        std::string source;
        Strings routes;
        Strings handlers;
    };
    // A string handler splits at @, and an array handler pairs Foo::class with a method name.
    // Either becomes Attr(class,method) with any namespace prefix dropped. A closure, a variable,
    // a one-element list or an empty side of @ leaves the route without a handler. A commented-out
    // call still registers, while an unclosed call or string registers nothing. Paths are kept as
    // written, even when empty. Repeats stay separate, and results group by verb, GET before POST,
    // rather than by position.
    const std::vector<Case> cases = {
        {"Route::get('/users', 'UserController@index');", {"GET /users (medium)"}, {"GET /users -> Attr(UserController,index)"}},
        {"Route::post('/users', [UserController::class, 'store']);", {"POST /users (medium)"},
         {"POST /users -> Attr(UserController,store)"}},
        {"Route::get('/users', function () { return view('x'); });", {"GET /users (medium)"}, {}},
        {"Route::get('users', 'UserController@index');", {"GET users (medium)"}, {"GET users -> Attr(UserController,index)"}},
        {"Route::get('/x', 'index');", {"GET /x (medium)"}, {}},
        {"Route::put('/a', \"App\\\\Http\\\\Controllers\\\\UserController@update\");", {"PUT /a (medium)"},
         {"PUT /a -> Attr(UserController,update)"}},
        {"Route::delete('/a', [\\App\\Http\\Controllers\\PostController::class, \"destroy\"]);", {"DELETE /a (medium)"},
         {"DELETE /a -> Attr(PostController,destroy)"}},
        {"Route::patch('/a',\n    [ UserController::class ,  'edit' ] );", {"PATCH /a (medium)"}, {"PATCH /a -> Attr(UserController,edit)"}},
        {"Route::options('/o', $handler);", {"OPTIONS /o (medium)"}, {}},
        {"Route::any('/any', [Only]);", {"ANY /any (medium)"}, {}},
        {"Route::get('/e', '@index'); Route::get('/f', 'Ctl@');", {"GET /e (medium)", "GET /f (medium)"}, {}},
        // The facade itself, namespaced or not; not a class whose name ends in Route.
        {"\\Illuminate\\Support\\Facades\\Route::get('/m', 'A@b');", {"GET /m (medium)"}, {"GET /m -> Attr(A,b)"}},
        {"MyRoute::get('/m', 'A@b');", {}, {}},
        {"// Route::get('/commented', 'A@b');", {"GET /commented (medium)"}, {"GET /commented -> Attr(A,b)"}},
        {"Route::get('', 'A@b');", {"GET  (medium)"}, {"GET  -> Attr(A,b)"}},
        {"Route::get(", {}, {}},
        {"Route::get('/open", {}, {}},
        {"Route::get('/a', [A::class, 'b'", {"GET /a (medium)"}, {}},
        {"Route::get('/a', 'A@b'); Route::get('/a', 'A@b');", {"GET /a (medium)", "GET /a (medium)"},
         {"GET /a -> Attr(A,b)", "GET /a -> Attr(A,b)"}},
        // Rows are searched one after another, each over the whole text.
        {"Route::post('/p', 'A@p'); Route::get('/g', 'A@g');", {"GET /g (medium)", "POST /p (medium)"},
         {"GET /g -> Attr(A,g)", "POST /p -> Attr(A,p)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_routes("<?php\n" + c.source + "\n");
        EXPECT_EQ(routes_of(parse), c.routes) << c.source;
        EXPECT_EQ(refs_of(parse, edge_category::HANDLED_BY), c.handlers) << c.source;
        // Every pending handler reference is tied to the routes::api module node, and none becomes
        // an edge during the parse.
        for (const UnresolvedRef& ref : parse.unresolved) EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "routes::api"));
        EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY), Strings{}) << c.source;
    }
}

TEST(PhpRoutes, ResourceChainAndMapPasses) {
    // A resource declaration expands to these five verbs on its literal name, with no handler
    // references.
    const Strings five = {"GET photos (medium)", "POST photos (medium)", "PUT photos (medium)", "PATCH photos (medium)",
                          "DELETE photos (medium)"};
    struct Case {
        std::string source;
        Strings routes;
    };
    // Unlike facade calls, verb calls on objects and map() lists register only a quoted path
    // starting with a slash. Map verbs are uppercased, and empty ones are dropped. The last case
    // fixes the pass order: facade calls, resources, object verb calls, then maps.
    const std::vector<Case> cases = {
        {"Route::resource('photos', PhotoController::class);", five},
        {"Route::apiResource('photos', PhotoController::class);", five},
        {"Route::resource($name);", {}},
        {"$app->get('/books/{id}', function ($req, $res) { return $res; });", {"GET /books/{id} (medium)"}},
        {"$request->get('page'); $app->post(\"\", $h); $app->delete('rel', $h);", {}},
        {"$group->put('/a', $h); $app->patch('/b', $h); $app->options('/c', $h); $app->any('/d', $h);",
         {"PUT /a (medium)", "PATCH /b (medium)", "OPTIONS /c (medium)", "ANY /d (medium)"}},
        {"$app->map(['get', 'post'], '/books', $h);", {"GET /books (medium)", "POST /books (medium)"}},
        {"$app->map([\"Put\" , 'DELETE', ''], \"/b/{id}\", $h);", {"PUT /b/{id} (medium)", "DELETE /b/{id} (medium)"}},
        {"$app->map( ['GET'], '/x', $h);", {}},
        {"$app->map(['GET'], 'x', $h);", {}},
        {"$app->map(['GET']);", {}},
        {"$app->map(['GET', '/x'", {}},
        // The facade pass runs first, the method lists last.
        {"$app->map(['PUT'], '/m', $h); $app->get('/c', $h); Route::resource('r', C::class); Route::get('/f', $h);",
         {"GET /f (medium)", "GET r (medium)", "POST r (medium)", "PUT r (medium)", "PATCH r (medium)", "DELETE r (medium)",
          "GET /c (medium)", "PUT /m (medium)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_routes("<?php\n" + c.source + "\n");
        EXPECT_EQ(routes_of(parse), c.routes) << c.source;
        EXPECT_TRUE(parse.unresolved.empty()) << c.source;
    }
}

TEST(PhpRoutes, RouteAttributes) {
    // Attribute routes link straight to their holders. The method gets its own two routes, and the
    // class gets ANY /blog plus the routes of the attribute inside its body, so GET and POST
    // /api/users appear twice.
    const FileParse parse = parse_routes(
        "<?php\n"
        "#[Route('/blog')]\n"
        "class BlogController {\n"
        "    #[Route('/api/users', methods: ['GET', 'post'])]\n"
        "    public function list() {}\n"
        "}\n");
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY),
              (Strings{"GET /api/users -> routes::api::BlogController::list", "POST /api/users -> routes::api::BlogController::list",
                       "ANY /blog -> routes::api::BlogController", "GET /api/users -> routes::api::BlogController",
                       "POST /api/users -> routes::api::BlogController"}));
    EXPECT_EQ(routes_of(parse), (Strings{"GET /api/users (strong)", "POST /api/users (strong)", "ANY /blog (strong)",
                                         "GET /api/users (strong)", "POST /api/users (strong)"}));
    // Each attribute route carries exactly one cell: its verb, which is the part of the qualified
    // name before the first space.
    for (const Node& node : parse.nodes) {
        if (parse.nav.kinds.at(node.id) != node_kind::ROUTE) continue;
        const std::string& qname = parse.nav.qnames.at(node.id);
        EXPECT_EQ(node.cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, qname.substr(0, qname.find(' ')))}));
    }

    struct Case {
        std::string attribute;
        Strings methods;
    };
    // The route is ANY unless a methods list applies, and that list's strings are uppercased with
    // empty ones dropped. A plain-string methods value or another attribute's list is ignored. The
    // path is the first quoted string, so a lone name becomes the path, and a constant gives no
    // route.
    const std::vector<Case> cases = {
        {"#[Route('/p')]", {"ANY /p"}},
        {"#[Route('/p', methods: [])]", {"ANY /p"}},
        {"#[Route('/p', methods: ['', \"put\"])]", {"PUT /p"}},
        {"#[Route('/p', methods: 'GET')]", {"ANY /p"}},
        {"#[Route(path: '/p', name: 'x', methods: ['DELETE'])]", {"DELETE /p"}},
        {"#[Route('/p', requirements: ['id' => '(\\d+)'], methods: ['PATCH'])]", {"PATCH /p"}},
        {"#[Route('/p')] #[Cache(methods: ['GET'])]", {"ANY /p"}},
        {"#[Route('/p', methods: ['GET'", {"ANY /p"}},
        {"#[Route('/p', methods: ['GET']", {"GET /p"}},
        {"#[Route(name: 'only')]", {"ANY only"}},
        {"#[Route(self::PATH)]", {}},
        {"#[Route('/a', methods: ['GET'])] #[Route('/b')]", {"GET /a", "ANY /b"}},
        {"#[Route('/p', methods: ['GET', 'POST])]", {"GET /p"}},
    };
    for (const Case& c : cases) {
        // Inside a comment of the method, so that broken attributes leave the
        // tree whole; the scan reads comments like any other text.
        const FileParse one = parse_routes("<?php\nclass C {\nfunction m() {\n/* " + c.attribute + " */\n}\n}\n");
        // Only edges ending at the method are kept, cut to their route names, so the class's
        // copies of the same routes are left out.
        Strings method_routes;
        for (const std::string& edge : edges_of(one, edge_category::HANDLED_BY)) {
            if (edge.ends_with("::C::m")) method_routes.push_back(edge.substr(0, edge.find(" -> ")));
        }
        EXPECT_EQ(method_routes, c.methods) << c.attribute;
    }
}

TEST(PhpRoutes, QuotedAndBracketedText) {
    using Found = std::optional<PhpDelimited>;
    // php_first_quoted finds the first single or double quote and returns its contents plus the
    // offset past the closing quote. In "x 'a' y" the quote opens at 2 and closes at 4, giving "a"
    // and 5. A backslash skips the next character and stays in the text, and an unclosed quote
    // gives nothing.
    const std::vector<std::pair<std::string_view, Found>> quoted = {
        {"abc", std::nullopt},
        {"x 'a' y", PhpDelimited{"a", 5}},
        {"(\"a\\\"b\")", PhpDelimited{"a\\\"b", 7}},
        {"'open", std::nullopt},
        {"'a\\'", std::nullopt},
        {"''", PhpDelimited{"", 2}},
        {"\"a'b\"", PhpDelimited{"a'b", 5}},
        {"\n\n , 'x'", PhpDelimited{"x", 8}},
    };
    for (const auto& [text, found] : quoted) EXPECT_EQ(php_first_quoted(text), found) << text;
    // php_bracket_body needs the text to start with [ and balances nested brackets, ignoring any
    // inside quotes. For example, "[a [b] c] d" gives "a [b] c" and offset 9, just past the
    // matching ].
    const std::vector<std::pair<std::string_view, Found>> bracketed = {
        {"[a]", PhpDelimited{"a", 3}},
        {"[]", PhpDelimited{"", 2}},
        {"[", std::nullopt},
        {"x[a]", std::nullopt},
        {"[a [b] c] d", PhpDelimited{"a [b] c", 9}},
        {"['x]', y]", PhpDelimited{"'x]', y", 9}},
        {"[\"a\\\"]\"]", PhpDelimited{"\"a\\\"]\"", 8}},
        {"[a", std::nullopt},
        {"[[a]", std::nullopt},
    };
    for (const auto& [text, found] : bracketed) EXPECT_EQ(php_bracket_body(text), found) << text;
}

// Calls that look like registrations, each beside the registration it
// resembles: a verb call registers only on a router, and only with a string
// literal as its first argument.
TEST(PhpRoutes, OnlyRouterCallsWithALiteralPathRegister) {
    struct Case {
        std::string source;
        Strings routes;
    };
    // Only a whole literal first argument is a path. Routers here are the facade, $app, $router,
    // $group, $this->router, chains starting at one of them, a group callback's parameter, $this
    // in a parameterless group callback, and parameters typed Router or RouteCollector. Getter and
    // group() results, and $this elsewhere, are not routers.
    const std::vector<Case> cases = {
        // A test's own requests, HTTP clients, file helpers.
        {"$this->put('/avatar', ['avatar' => $file]);", {}},
        {"$router->put('/avatar', [AvatarController::class, 'update']);", {"PUT /avatar (medium)"}},
        {"$response = $client->get('/next');", {}},
        {"$app->get('/next', $handler);", {"GET /next (medium)"}},
        {"$files->delete(self::$tempDir.'/file1.txt');\n$this->files->get(__DIR__.'/stubs/jobs.stub');", {}},
        {"$group->delete('/file1', $h);\n$this->router->get('/{foo}/{bar}')->whereNumber(['foo']);",
         {"GET /{foo}/{bar} (medium)", "DELETE /file1 (medium)"}},
        // A literal later in the argument list is never the path.
        {"Route::get($uri, 'A@b'); Route::post('/a' . $suffix, 'A@b'); $app->get($path, '/x');", {}},
        {"Route::resource($name, 'photos'); $app->map(['GET'], $path, '/m'); $app->map(['PUT'], '/m' . $x, $h);", {}},
        {"Route::get(\n    '/users', 'UserController@index'\n);", {"GET /users (medium)"}},
        // Chains that start at a router.
        {"Route::middleware('auth:sanctum')->get('/user', function (Request $request) { return $request->user(); });",
         {"GET /user (medium)"}},
        {"$this->router->middleware('x')->prefix('p')->post('/m', $h); $request->query->get('/q');", {"POST /m (medium)"}},
        // What a router's getter returns is no router.
        {"$router->getRoutes()->get('/r'); $app->getContainer()->get('/settings');", {}},
        // The variable a group callback receives, or $this when it receives none.
        {"$app->group('/api', function (RouteCollectorProxy $api) {\n    $api->get('/users', $h);\n});\n$other->get('/no');",
         {"GET /users (medium)"}},
        {"$router->group(['prefix' => 'x'], fn (?Router $r) => $r->patch('/p', $h));", {"PATCH /p (medium)"}},
        {"$app->group('/users', function () {\n    $this->get('/reset', $h);\n    $this->map(['PUT'], '/x', $h);\n});\n"
         "$this->get('/outside', $h);",
         {"GET /reset (medium)", "PUT /x (medium)"}},
        {"$abigail->group()->delete('/g'); $this->group(function () {})->get('/t');", {}},
        // A parameter typed as a router (FastRoute's collector) registers; one of another type does not.
        {"$d = simpleDispatcher(function (\\FastRoute\\RouteCollector $r) {\n    $r->get('/users/{id}', 'h');\n"
         "    $r->addGroup('/admin', function (RouteCollector $g) { $g->post('/do', 'h'); });\n});",
         {"GET /users/{id} (medium)", "POST /do (medium)"}},
        {"function fetch(Client $r, int $n = 2) { return $r->get('/next'); }", {}},
        {"function routes(Config $c, ?Router $router2) { $router2->delete('/d', $h); }", {"DELETE /d (medium)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_routes("<?php\n" + c.source + "\n");
        EXPECT_EQ(routes_of(parse), c.routes) << c.source;
    }
}

}  // namespace
}  // namespace tarnwick::php_test
