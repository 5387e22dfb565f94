"""The C# and PHP parsers seen from Python: a small ASP.NET-style service
(attribute routes, a minimal-API mapping made inside a type, constructor
injection; a mapping written as a top-level statement is not scanned) and a
small Laravel-style application (a routes file naming controller methods in
another file) built with generate."""

import json


import tarnwick_py as t

KINDS_BY_NUMBER = dict(t.kind_names())
CATEGORIES = {name: number for number, name in t.category_names()}

ASPNET_FILES = {
    "Controllers/UsersController.cs": (
        "using Microsoft.AspNetCore.Mvc;\n"
        "namespace Shop.Api.Controllers;\n"
        "using Shop.Api.Services;\n\n"
        "[ApiController]\n"
        "[Route(\"api/users\")]\n"
        "public class UsersController : ControllerBase\n"
        "{\n"
        "    private readonly IUserService _users;\n"
        "    public UsersController(IUserService users, ILogger<UsersController> log, int retries)\n"
        "    {\n"
        "        _users = users;\n"
        "    }\n\n"
        "    [HttpGet(\"{id}\")]\n"
        "    public IActionResult Get(int id) => Ok(_users.Find(id));\n\n"
        "    [HttpPost]\n"
        "    public IActionResult Create(UserDto dto)\n"
        "    {\n"
        "        Validate(dto);\n"
        "        return Ok();\n"
        "    }\n\n"
        "    private void Validate(UserDto dto) { }\n"
        "}\n"
    ),
    "Services/UserService.cs": (
        "namespace Shop.Api.Services\n"
        "{\n"
        "    public interface IUserService { User Find(int id); }\n\n"
        "    public class UserService : IUserService\n"
        "    {\n"
        "        /// <summary>How long a lookup may take.</summary>\n"
        "        public const int TimeoutSeconds = 5;\n"
        "        private static readonly TimeSpan Timeout = TimeSpan.FromSeconds(TimeoutSeconds);\n"
        "        public User Find(int id) => new User(id);\n"
        "    }\n"
        "}\n"
    ),
    "Endpoints.cs": (
        "namespace Shop.Api;\n\n"
        "public static class HealthEndpoints\n"
        "{\n"
        "    public static void MapHealth(this WebApplication app)\n"
        "    {\n"
        "        app.MapGet(\"/health\", () => \"ok\");\n"
        "    }\n"
        "}\n"
    ),
    "Program.cs": (
        "var builder = WebApplication.CreateBuilder(args);\n"
        "var app = builder.Build();\n"
        "app.MapGet(\"/top-level\", () => \"not scanned\");\n"
        "app.MapHealth();\n"
        "app.Run();\n"
    ),
}

LARAVEL_FILES = {
    "routes/api.php": (
        "<?php\n\n"
        "use App\\Http\\Controllers\\UserController;\n"
        "use Illuminate\\Support\\Facades\\Route;\n\n"
        "Route::get('/users', [UserController::class, 'index']);\n"
        "Route::post('/users', 'App\\Http\\Controllers\\UserController@store');\n"
        "Route::get('/status', function () {\n"
        "    return ['ok' => true];\n"
        "});\n"
        "Route::apiResource('photos', PhotoController::class);\n"
    ),
    "app/Http/Controllers/UserController.php": (
        "<?php\n\n"
        "namespace App\\Http\\Controllers;\n\n"
        "use App\\Models\\User;\n"
        "use Illuminate\\Http\\Request;\n\n"
        "class UserController extends Controller\n"
        "{\n"
        "    public function index()\n"
        "    {\n"
        "        return User::all();\n"
        "    }\n\n"
        "    public function store(Request $request)\n"
        "    {\n"
        "        $this->authorizeStore($request);\n"
        "        return User::create($request->all());\n"
        "    }\n\n"
        "    private function authorizeStore($request) {}\n"
        "}\n"
    ),
    "app/Http/Controllers/Admin/ReportController.php": (
        "<?php\n"
        "namespace App\\Http\\Controllers\\Admin {\n"
        "    use Symfony\\Component\\Routing\\Attribute\\Route;\n\n"
        "    class ReportController\n"
        "    {\n"
        "        #[Route('/admin/reports', methods: ['GET', 'post'])]\n"
        "        public function list() {}\n"
        "    }\n"
        "}\n"
    ),
}

def _write(root, files):
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)


def _generate(root, files):
    """Nodes by (kind, qname) and the set of (from, to, category) edges."""
    _write(root, files)
    graph = t.generate(str(root), False)
    ids = {(KINDS_BY_NUMBER[n["kind"]], n["qname"]): n["id"] for n in json.loads(graph.nodes_json())}
    edges = {(e["from"], e["to"], e["category"]) for e in json.loads(graph.edges_json())}

    def has_edge(source, target, category):
        return (ids[source], ids[target], CATEGORIES[category]) in edges

    return ids, has_edge


def test_generate_an_aspnet_service(tmp_path):
    ids, has_edge = _generate(tmp_path, ASPNET_FILES)

    # Namespaces, not files, name the types, in the file-scoped form as in
    # the block form.
    controller = ("CLASS", "Shop::Api::Controllers::UsersController")
    assert ("PACKAGE", "Shop::Api::Controllers") in ids
    assert has_edge(("PACKAGE", "Shop::Api::Controllers"), controller, "DEFINES")
    assert ("CLASS", "Shop::Api::Services::UserService") in ids
    assert ("INTERFACE", "Shop::Api::Services::IUserService") in ids
    assert has_edge(("MODULE", "Endpoints"), ("PACKAGE", "Shop::Api"), "CONTAINS")

    routes = {qname for kind, qname in ids if kind == "ROUTE"}
    # An action serves the controller's route joined with its own template,
    # from the root.
    assert routes == {"GET /api/users/{id}", "POST /api/users", "ANY api/users", "GET /health"}
    get = ("METHOD", "Shop::Api::Controllers::UsersController::Get")
    assert has_edge(("ROUTE", "GET /api/users/{id}"), get, "HANDLED_BY")
    assert has_edge(("ROUTE", "GET /api/users/{id}"), controller, "HANDLED_BY")
    assert has_edge(("ROUTE", "POST /api/users"), ("METHOD", "Shop::Api::Controllers::UsersController::Create"),
                    "HANDLED_BY")
    assert has_edge(("ROUTE", "ANY api/users"), controller, "HANDLED_BY")
    assert has_edge(("ROUTE", "GET /health"), ("METHOD", "Shop::Api::HealthEndpoints::MapHealth"), "HANDLED_BY")

    # An unqualified call is a call on the object itself.
    create = ("METHOD", "Shop::Api::Controllers::UsersController::Create")
    assert has_edge(create, ("METHOD", "Shop::Api::Controllers::UsersController::Validate"), "CALLS")
    # Injected services and implemented interfaces are found by name.
    assert has_edge(controller, ("INTERFACE", "Shop::Api::Services::IUserService"), "INJECTS")
    assert has_edge(("CLASS", "Shop::Api::Services::UserService"), ("INTERFACE", "Shop::Api::Services::IUserService"), "IMPLEMENTS")
    # Only the documented or computed constants are nodes.
    state = {qname for kind, qname in ids if kind == "STATE_VAR"}
    assert state == {"Shop::Api::Services::UserService::TimeoutSeconds", "Shop::Api::Services::UserService::Timeout"}


def test_generate_a_laravel_app(tmp_path):
    ids, has_edge = _generate(tmp_path, LARAVEL_FILES)

    # The statement form of a namespace keeps the file's module as scope;
    # the braced form scopes what it holds.
    controller = "app::Http::Controllers::UserController::UserController"
    assert ("PACKAGE", "App::Http::Controllers") in ids
    assert ("CLASS", controller) in ids
    assert ("CLASS", "App::Http::Controllers::Admin::ReportController") in ids

    routes = {qname for kind, qname in ids if kind == "ROUTE"}
    assert routes == {
        "GET /users", "POST /users", "GET /status",
        "GET photos", "POST photos", "PUT photos", "PATCH photos", "DELETE photos",
        "GET /admin/reports", "POST /admin/reports",
    }

    # Handlers named in the routes file are linked to the controller's methods.
    assert has_edge(("ROUTE", "GET /users"), ("METHOD", controller + "::index"), "HANDLED_BY")
    assert has_edge(("ROUTE", "POST /users"), ("METHOD", controller + "::store"), "HANDLED_BY")
    report = "App::Http::Controllers::Admin::ReportController"
    assert has_edge(("ROUTE", "GET /admin/reports"), ("METHOD", report + "::list"), "HANDLED_BY")
    assert has_edge(("ROUTE", "POST /admin/reports"), ("CLASS", report), "HANDLED_BY")
    assert has_edge(("METHOD", controller + "::store"), ("METHOD", controller + "::authorizeStore"), "CALLS")


def test_parse_file_to_json_gives_attribute_routes_strong_and_scanned_ones_medium():
    text = LARAVEL_FILES["app/Http/Controllers/Admin/ReportController.php"] + "<?php Route::get('/users', 'UserController@index');\n"
    records = json.loads(t.parse_file_to_json(text, "ReportController.php", "php"))
    routes = [(r["qname"], r["confidence"]) for r in records if KINDS_BY_NUMBER[r["kind"]] == "ROUTE"]
    assert routes == [
        ("GET /admin/reports", "strong"), ("POST /admin/reports", "strong"),
        ("GET /admin/reports", "strong"), ("POST /admin/reports", "strong"),
        ("GET /users", "medium"),
    ]
