"""Routes come from registrations only: small Phoenix, Slim/Laravel, Vapor and
Flask apps whose tests, components, HTTP clients, file helpers and comments
use the same verb words as their routers. Each build's ROUTE and ENDPOINT nodes, and
the handlers of the routes, are checked whole."""

import tarnwick_py as t

from repo_files import build_graph, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def routes_endpoints_handlers(root):
    ids, edges = build_graph(root)
    qnames = {node_id: qname for (_, qname), node_id in ids.items()}
    routes = {qname for kind, qname in ids if kind == "ROUTE"}
    endpoints = {qname for kind, qname in ids if kind == "ENDPOINT"}
    handled = {(qnames[a], qnames[b]) for a, b, category in edges if category == CATEGORIES["HANDLED_BY"]}
    return routes, endpoints, handled


PHOENIX_APP = {
    "lib/shop_web.ex": (
        "defmodule ShopWeb do\n"
        "  def router do\n"
        "    quote do\n"
        "      use Phoenix.Router, helpers: false\n"
        "      import Plug.Conn\n"
        "    end\n"
        "  end\n"
        "end\n"
    ),
    "lib/shop_web/router.ex": (
        "defmodule ShopWeb.Router do\n"
        "  use ShopWeb, :router\n\n"
        "  @moduledoc \"\"\"\n"
        "  Routes, e.g. get \"/doc\", DocController, :show\n"
        "  \"\"\"\n\n"
        "  pipeline :browser do\n"
        "    plug :accepts, [\"html\"]\n"
        "  end\n\n"
        "  scope \"/\", ShopWeb do\n"
        "    pipe_through :browser\n"
        "    get \"/\", PageController, :home\n"
        "    # get \"/old\", PageController, :old\n"
        "    live_session :admin do\n"
        "      get \"/admin\", PageController, :admin\n"
        "    end\n"
        "  end\n\n"
        "  scope \"/api\", ShopWeb do\n"
        "    resources \"/users\", UserController\n"
        "  end\n"
        "end\n"
    ),
    "lib/shop_web/controllers/page_controller.ex": (
        "defmodule ShopWeb.PageController do\n"
        "  def home(conn, _params), do: conn\n"
        "  def admin(conn, _params), do: conn\n"
        "end\n"
    ),
    "lib/shop_web/components/core_components.ex": (
        "defmodule ShopWeb.CoreComponents do\n"
        "  use Phoenix.Component\n"
        "  attr :method, :string, default: \"get\"\n"
        "  attr :rest, :global, include: ~w(download href method)\n"
        "  def link_button(assigns), do: assigns\n"
        "end\n"
    ),
    "lib/shop/github.ex": (
        "defmodule Shop.GitHub do\n"
        "  use Tesla\n"
        "  plug Tesla.Middleware.BaseUrl, \"https://api.github.com\"\n"
        "  def repos(login) do\n"
        "    get(\"/users/\" <> login <> \"/repos\")\n"
        "  end\n"
        "end\n"
    ),
    "test/shop_web/router_test.exs": (
        "defmodule ShopWeb.RouterTest do\n"
        "  use ShopWeb.ConnCase\n"
        "  test \"resources generates named routes\" do\n"
        "    assert Helpers.user_path(conn, :index) == \"/users\"\n"
        "  end\n"
        "  test \"options\" do\n"
        "    conn = get(build_conn(), \"/\")\n"
        "    delete conn, \"/users/1\"\n"
        "  end\n"
        "end\n"
    ),
}


def test_phoenix_app_routes_come_from_its_router(tmp_path):
    write_files(tmp_path, PHOENIX_APP)
    routes, endpoints, handled = routes_endpoints_handlers(tmp_path)
    assert routes == {"GET /", "GET /admin"} | {f"{m} /api/users" for m in ("GET", "POST", "PUT", "PATCH", "DELETE")}
    assert endpoints == set()
    page = "lib::shop_web::controllers::page_controller::ShopWeb.PageController"
    assert handled == {("GET /", page + "::home"), ("GET /admin", page + "::admin")}


SLIM_LARAVEL_APP = {
    "public/index.php": (
        "<?php\n"
        "use Slim\\Routing\\RouteCollectorProxy;\n"
        "$app = AppFactory::create();\n"
        "$app->get('/x', function ($request, $response) { return $response; });\n"
        "$app->group('/api', function (RouteCollectorProxy $group) {\n"
        "    $group->post('/orders', OrderAction::class);\n"
        "    $group->map(['PUT', 'PATCH'], '/orders/{id}', OrderAction::class);\n"
        "});\n"
        "$app->get($settings['health'], HealthAction::class);\n"
        "$app->run();\n"
    ),
    "routes/web.php": (
        "<?php\n"
        "use Illuminate\\Support\\Facades\\Route;\n"
        "Route::get('/users', [UserController::class, 'index']);\n"
        "Route::middleware('auth')->get('/profile', function () { return view('profile'); });\n"
        "Route::prefix('admin')->group(function () {\n"
        "    Route::delete('/users/{id}', [UserController::class, 'destroy']);\n"
        "});\n"
    ),
    "app/Http/Controllers/UserController.php": (
        "<?php\n"
        "namespace App\\Http\\Controllers;\n"
        "class UserController\n"
        "{\n"
        "    public function index() { return $this->client->get('/next'); }\n"
        "    public function destroy($id) { $this->files->delete(self::$tempDir.'/file1.txt'); }\n"
        "}\n"
    ),
    "tests/Feature/AvatarTest.php": (
        "<?php\n"
        "class AvatarTest extends TestCase\n"
        "{\n"
        "    public function testUpload()\n"
        "    {\n"
        "        $response = $this->put('/avatar', ['avatar' => $file]);\n"
        "        $this->get('/users')->assertOk();\n"
        "    }\n"
        "}\n"
    ),
}


def test_php_app_routes_come_from_router_calls(tmp_path):
    write_files(tmp_path, SLIM_LARAVEL_APP)
    routes, endpoints, handled = routes_endpoints_handlers(tmp_path)
    assert routes == {
        "GET /x", "POST /orders", "PUT /orders/{id}", "PATCH /orders/{id}",
        "GET /users", "GET /profile", "DELETE /users/{id}",
    }
    assert endpoints == set()
    controller = "app::Http::Controllers::UserController::UserController"
    assert handled == {("GET /users", controller + "::index"), ("DELETE /users/{id}", controller + "::destroy")}


VAPOR_APP = {
    "Sources/App/routes.swift": (
        "import Vapor\n\n"
        "func routes(_ app: Application) throws {\n"
        "    // app.get(\"old\")\n"
        "    app.get(\"hello\", \":name\") { req async throws -> String in\n"
        "        let name = req.parameters.get(\"name\")!\n"
        "        return \"Hello, \\(name)!\"\n"
        "    }\n"
        "    app.grouped(\"api\").get(\"users\", use: list)\n"
        "    app.get(\"json\", use: json).description(\"Returns Some Test JSON\")\n"
        "    try app.register(collection: TodoController())\n"
        "}\n"
    ),
    "Sources/App/Controllers/TodoController.swift": (
        "import Vapor\n\n"
        "struct TodoController: RouteCollection {\n"
        "    func boot(routes: RoutesBuilder) throws {\n"
        "        let todos = routes.grouped(\"todos\")\n"
        "        todos.post(\"new\", use: create)\n"
        "        todos.group(\":todoID\") { todo in\n"
        "            todo.delete(\"done\", use: delete)\n"
        "        }\n"
        "    }\n"
        "}\n"
    ),
    "Sources/App/configure.swift": (
        "import Vapor\n\n"
        "/// The password comes from `Environment.get(\"DB_PASSWORD\")`.\n"
        "public func configure(_ app: Application) throws {\n"
        "    let host = Environment.get(\"DATABASE_HOST\") ?? \"localhost\"\n"
        "}\n"
    ),
    "Sources/App/Clients/UserClient.swift": (
        "import Foundation\n\n"
        "class UserClient {\n"
        "    func create() async throws {\n"
        "        var request = URLRequest(url: URL(string: \"https://api.example.com/users\")!)\n"
        "        request.httpMethod = \"POST\"\n"
        "        let response = try await HTTPClient.shared.get(url: \"https://api.example.com/users\")\n"
        "    }\n"
        "}\n"
    ),
    "Tests/AppTests/AppTests.swift": (
        "import XCTVapor\n\n"
        "final class AppTests: XCTestCase {\n"
        "    func testHello() async throws {\n"
        "        let response = try await HTTPClient.shared.get(url: \"http://localhost:\\(port)/hello\")\n"
        "        try app.test(.GET, \"hello/vapor\") { res in XCTAssertEqual(res.status, .ok) }\n"
        "    }\n"
        "}\n"
    ),
}


def test_vapor_app_routes_come_from_route_builders(tmp_path):
    write_files(tmp_path, VAPOR_APP)
    routes, endpoints, handled = routes_endpoints_handlers(tmp_path)
    assert routes == {"GET /hello/:name", "GET /users", "GET /json", "POST /new", "DELETE /done"}
    assert endpoints == {"endpoint:POST:/users"}
    assert handled == set()


AXUM_APP = {
    "src/main.rs": (
        "use axum::{routing::{get, post}, Router};\n\n"
        "/// Builds the application.\n"
        "///\n"
        "/// ```\n"
        "/// let app = Router::new().route(\"/plain_text\", get(h));\n"
        "/// ```\n"
        "fn app() -> Router {\n"
        "    Router::new()\n"
        "        .route(\"/users/{id}\", get(show_user))\n"
        "        .nest(\"/api\", Router::new().route(\"/orders\", post(create_order)))\n"
        "}\n\n"
        "// .route(\"/old\", get(old))\n"
        "fn show_user() {}\n"
        "fn create_order() {}\n"
    ),
    "src/resource.rs": (
        "pub struct Resource { name: String }\n\n"
        "impl Resource {\n"
        "    pub fn register(self, router: Router) -> Router {\n"
        "        let path = format!(\"/{}/new\", self.name);\n"
        "        router.route(&path, get(new_form).post(create))\n"
        "    }\n"
        "}\n\n"
        "#[cfg(feature = \"typed-routing\")]\n"
        "mod typed {}\n\n"
        "impl std::fmt::Debug for Resource {\n"
        "    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {\n"
        "        f.debug_struct(\"Router\").finish()\n"
        "    }\n"
        "}\n"
    ),
    "tests/routing.rs": (
        "#[test]\n"
        "#[should_panic]\n"
        "fn refuses_a_path_without_a_slash() {\n"
        "    Router::<()>::new().route(\":foo\", get(|| async {}));\n"
        "}\n"
    ),
}


def test_axum_app_routes_come_from_registrations_in_code(tmp_path):
    write_files(tmp_path, AXUM_APP)
    routes, endpoints, handled = routes_endpoints_handlers(tmp_path)
    assert routes == {"GET /users/{id}", "POST /orders"}
    assert endpoints == set()
    assert handled == {("GET /users/{id}", "src::main::show_user"), ("POST /orders", "src::main::create_order")}


EXPRESS_APP = {
    "lib/response.js": (
        "/**\n"
        " * Transfer the file at the given `path`.\n"
        " *\n"
        " * Examples:\n"
        " *\n"
        " *     app.get('/user/:uid/photos/:file', function(req, res){\n"
        " *       res.sendFile(req.params.file);\n"
        " *     });\n"
        " */\n"
        "res.sendFile = function sendFile(path, options, callback) {};\n"
        "// app.post('/legacy', handler)\n"
    ),
    "app.js": (
        "const app = express();\n"
        "app.get('/user/:uid/photos/:file', function (req, res) {\n"
        "  res.sendFile(req.params.file);\n"
        "});\n"
    ),
}


def test_express_routes_never_come_from_comments(tmp_path):
    write_files(tmp_path, EXPRESS_APP)
    routes, endpoints, _ = routes_endpoints_handlers(tmp_path)
    assert routes == {"route:/user/:uid/photos/:file"}
    assert endpoints == set()


# Each commented or quoted methods= beside a route whose call has its own.
FLASK_APP = {
    "app.py": (
        "from flask import Flask\n"
        "app = Flask(__name__)\n\n"
        "@app.route(\"/a\")  # TODO: methods=[\"POST\",\"DELETE\"]\n"
        "def a():\n    return ''\n\n"
        "@app.route(\"/a2\", methods=[\"PUT\"])  # methods=[\"POST\",\"DELETE\"]\n"
        "def a2():\n    return ''\n\n"
        "@app.route(\n    \"/b\",\n    # methods=[\"POST\"],\n)\n"
        "def b():\n    return ''\n\n"
        "@app.route(\n    \"/b2\",\n    # methods=[\"POST\"],\n    methods=(\"PATCH\",),\n)\n"
        "def b2():\n    return ''\n\n"
        "@app.route(\"/c\", endpoint=\"methods=['POST']\")\n"
        "def c():\n    return ''\n\n"
        "@app.route(\"/c2\", endpoint=\"methods=['POST']\", methods={\"DELETE\"})\n"
        "def c2():\n    return ''\n\n"
        "@app.route(\"/d\", defaults={\"methods\": [\"POST\"]})\n"
        "def d():\n    return ''\n\n"
        "@app.route(\"/d2\", defaults={\"methods\": [\"POST\"]}, methods=[\"GET\", \"POST\"])\n"
        "def d2():\n    return ''\n"
    ),
}


def test_flask_methods_come_only_from_the_calls_own_argument(tmp_path):
    write_files(tmp_path, FLASK_APP)
    _, _, handled = routes_endpoints_handlers(tmp_path)
    assert handled == {
        ("GET /a", "app::a"),
        ("PUT /a2", "app::a2"),
        ("GET /b", "app::b"),
        ("PATCH /b2", "app::b2"),
        ("GET /c", "app::c"),
        ("DELETE /c2", "app::c2"),
        ("GET /d", "app::d"),
        ("GET /d2", "app::d2"),
        ("POST /d2", "app::d2"),
    }
