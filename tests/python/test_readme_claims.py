"""What README.md and RULES.md say a build gives, run on small files written
for it: how Kotlin files read with the Java grammar come out, which files
are read for SQL at all, which records and counts carry no file, how each
manifest reader takes an image that begins with a template or a variable,
and each HTTP client rule's conditions. Where the README states a case, the
case is read from its text, so the text and the module cannot drift apart."""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tarnwick_py

ROOT = Path(__file__).resolve().parents[2]
KIND = dict(tarnwick_py.kind_names())
CATEGORY = dict(tarnwick_py.category_names())


def readme_text():
    return " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())


def build(root, files):
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text, encoding="utf-8")
    return tarnwick_py.generate(str(root), incremental=False)


def node_records(graph):
    return json.loads(graph.nodes_json())


def qnames_of_kind(graph, prefix):
    return sorted({node["qname"] for node in node_records(graph) if node["qname"].startswith(prefix)})


# ---- Kotlin read with the Java grammar --------------------------------------

SPRING_IMPORTS = "package com.shop.orders\n\nimport org.springframework.web.bind.annotation.*\n\n"
CONTROLLER_BODY = (
    "class OrderController(private val repo: OrderRepository) {\n"
    '    @GetMapping("/orders")\n'
    "    fun listOrders(): List<Order> {\n"
    "        return repo.findAll()\n"
    "    }\n"
    "}\n")

KOTLIN_FILES = [
    # (case, file name, text, the qualified names besides the module's)
    ("spring controller with a primary constructor", "OrderController.kt",
     SPRING_IMPORTS + '@RestController\n@RequestMapping("/api")\n' + CONTROLLER_BODY,
     ["ANY /api", "GET /api/orders", "OrderController::OrderRepository",
      "OrderController::OrderRepository::listOrders"]),
    ("the same without @RequestMapping", "OrderController.kt",
     SPRING_IMPORTS + "@RestController\n" + CONTROLLER_BODY, []),
    ("data class", "Order.kt",
     "package com.shop.orders\n\ndata class Order(val id: Long, val total: Double) {\n"
     "    fun isEmpty(): Boolean {\n        return total == 0.0\n    }\n}\n", []),
    ("top-level functions and a property", "Main.kt",
     'package com.shop\n\nfun main() {\n    println(greet("world"))\n}\n\n'
     'fun greet(name: String): String {\n    return "hello " + name\n}\n\nval version = "1.0"\n', []),
    ("object", "Registry.kt",
     "package com.shop\n\nobject Registry {\n    fun lookup(name: String): String? {\n"
     "        return null\n    }\n}\n", []),
    ("plain class, a method the grammar reads", "Cart.kt",
     "package com.shop\n\nclass Cart {\n    fun count(): Int {\n        return 1\n    }\n}\n",
     ["Cart::Cart", "Cart::Cart::count"]),
    ("plain class, a generic parameter", "Cart.kt",
     "package com.shop\n\nclass Cart {\n    fun total(prices: List<Int>): Int {\n"
     "        return prices.sum()\n    }\n}\n", ["Cart::Cart"]),
    ("plain class, an expression body", "Cart.kt",
     "package com.shop\n\nclass Cart {\n    fun count(): Int = 1\n}\n", ["Cart::Cart"]),
    ("SQL of a top-level function, read from the whole text", "Load.kt",
     'package com.shop\n\nfun load(db: Db) {\n    db.query("SELECT id FROM users")\n    client.get("/a")\n}\n',
     ["data_entity:sql:users"]),
]


@pytest.mark.parametrize("case, name, text, expected", KOTLIN_FILES, ids=[row[0] for row in KOTLIN_FILES])
def test_what_a_kotlin_file_gives(tmp_path, case, name, text, expected):
    graph = build(tmp_path, {name: text})
    module = name.removesuffix(".kt")
    qnames = sorted(node["qname"] for node in node_records(graph) if node["qname"] != module)
    assert sorted(set(qnames)) == expected
    assert module in {node["qname"] for node in node_records(graph) if KIND[node["kind"]] == "MODULE"}


def test_the_java_controller_beside_the_kotlin_one_keeps_its_class(tmp_path):
    java = (SPRING_IMPORTS + '@RestController\n@RequestMapping("/api")\nclass OrderController {\n'
            '    private final OrderRepository repo;\n    @GetMapping("/orders")\n'
            "    List<Order> listOrders() {\n        return repo.findAll();\n    }\n}\n")
    nodes = node_records(build(tmp_path, {"OrderController.java": java}))
    kinds = {(KIND[node["kind"]], node["qname"]) for node in nodes}
    assert ("METHOD", "OrderController::OrderController::listOrders") in kinds
    assert ("SERVICE", "OrderController::OrderController") in kinds
    assert ("ROUTE", "GET /api/orders") in kinds


def test_the_readme_and_help_say_kotlin_is_read_with_the_java_grammar():
    text = readme_text()
    assert "`java` (Java, and [Kotlin with the Java grammar](RULES.md#kotlin-files))" in text
    assert "Kotlin read with the Java grammar" in " ".join(tarnwick_py.parse_file_to_json.__doc__.split())
    assert "## Kotlin files" in (ROOT / "RULES.md").read_text(encoding="utf-8")


# ---- Which files are read for SQL --------------------------------------------

SQL_SHAPES = [
    # (case, Go declaration, the table it names once the file is read for SQL,
    #  whether it opens the file on its own)
    ("select over lines", "const q = `SELECT\n    id,\n    name\nFROM users`", "users", False),
    ("select with a tab", "const q = `SELECT\tid FROM users`", "users", False),
    ("tabs written as escapes", 'const q = "SELECT\\tid\\tFROM\\tusers"', "users", False),
    ("delete over a line break", 'const q = "DELETE\\nFROM sessions"', "sessions", False),
    ("update and set over a line break", 'const q = "UPDATE accounts\\nSET x = 1"', "accounts", False),
    ("MySQL insert ignore", 'const q = "INSERT IGNORE INTO orders (id) VALUES (1)"', "orders", False),
    ("insert over a line break", 'const q = "INSERT\\nINTO orders (id) VALUES (1)"', "orders", False),
    # Their plain neighbours open the file by themselves.
    ("select with a space", 'const q = "SELECT id FROM users"', "users", True),
    ("delete from", 'const q = "DELETE FROM sessions"', "sessions", True),
    ("update and set", 'const q = "UPDATE accounts SET x = 1"', "accounts", True),
    ("insert into, lower case", 'const q = "insert into orders (id) values (1)"', "orders", True),
    ("a join clause", 'const q = "INNER JOIN authors ON authors.id = posts.author_id"', "authors", True),
]

GATE_OPENERS = [
    ("alone", ""),
    ("beside a select literal", 'const other = "select 1"\n'),
    ("beside a comment holding select", "// select \n"),
    ("beside a comment holding update and set", "// update and set \n"),
]


@pytest.mark.parametrize("case, declaration, table, opens", SQL_SHAPES, ids=[row[0] for row in SQL_SHAPES])
@pytest.mark.parametrize("beside, opener", GATE_OPENERS, ids=[row[0] for row in GATE_OPENERS])
def test_a_file_is_read_for_sql_only_past_the_gate(tmp_path, case, declaration, table, opens, beside, opener):
    graph = build(tmp_path, {"store/q.go": f"package store\n\n{opener}{declaration}\n"})
    expected = [f"data_entity:sql:{table}"] if opens or opener else []
    assert qnames_of_kind(graph, "data_entity:") == expected


# ---- Records and counts without a file ---------------------------------------

@pytest.fixture
def sample(tmp_path):
    return shutil.copytree(ROOT / "examples" / "sample-repo", tmp_path / "sample-repo")


def test_query_records_of_routes_and_endpoints_carry_no_file(sample):
    graph = tarnwick_py.generate(str(sample), incremental=False)
    records = json.loads(graph.blast_radius("list_orders", direction="backward"))
    located = {(record["kind"], record["file"] is not None, record["line"] is not None) for record in records}
    # The functions and methods beside them are located.
    assert located == {("ROUTE", False, False), ("ENDPOINT", False, False), ("FUNCTION", True, True),
                       ("METHOD", True, True), ("DOC_SECTION", True, True)}
    assert "(ROUTE, ENDPOINT, CONFIG_KEY)" in readme_text()


def test_cross_edge_count_counts_tests_and_documents_edges(sample):
    graph = tarnwick_py.generate(str(sample), incremental=False)
    edges = json.loads(graph.edges_json())
    cross = edges[len(edges) - graph.cross_edge_count():]
    counts = {}
    for edge in cross:
        counts[CATEGORY[edge["category"]]] = counts.get(CATEGORY[edge["category"]], 0) + 1
    said = re.search(r"the sample's (\d+) are (\d+) HTTP_CALLS, (\d+) TESTS and (\d+) DOCUMENTS", readme_text())
    assert said, "README.md no longer says what the sample's cross edges are"
    total, http, tests, documents = (int(group) for group in said.groups())
    assert graph.cross_edge_count() == total
    assert counts == {"HTTP_CALLS": http, "TESTS": tests, "DOCUMENTS": documents}


def test_run_sample_deletes_the_parse_cache_of_the_repository_it_builds(sample):
    tarnwick_py.generate(str(sample))
    cache = Path(tarnwick_py.default_gmap_dir(str(sample))) / "parse_cache.bin"
    assert cache.is_file()
    module_dir = Path(tarnwick_py.__file__).resolve().parent
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(module_dir), os.environ.get("PYTHONPATH", "")]))
    environment.pop("VESK_NO_PERSIST", None)
    subprocess.run([sys.executable, str(ROOT / "examples" / "run_sample.py"), str(sample)],
                   env=environment, check=True, capture_output=True)
    assert not cache.exists()
    assert "with `incremental=False` (deleting that repository's parse cache)" in readme_text()


def test_configuration_modules_and_keys_carry_no_path(tmp_path):
    said = re.search(r"`(\S+)` with `(\S+)`, or `(\S+)` with `(\S+)`, are one MODULE node", readme_text())
    assert said, "README.md no longer names the configuration files that are one module"
    docker, docker_variant, env, env_variant = said.groups()
    graph = build(tmp_path, {
        docker: "FROM python:3.11\nENV PORT=8080\n",
        docker_variant: "FROM python:3.11-slim\nENV WORKERS=4\n",
        env: "DB_HOST=db\n",
        env_variant: "DB_PORT=5432\n",
        "svc/app.py": 'import os\n\nHOST = os.environ["DB_HOST"]\n',
    })
    nodes = node_records(graph)
    modules = sorted((node["qname"], node["path"]) for node in nodes if KIND[node["kind"]] == "MODULE")
    assert modules == [(".env", None), ("svc::Dockerfile", None), ("svc::app", "svc/app.py")]
    keys = {(node["qname"], node["path"]) for node in nodes if KIND[node["kind"]] == "CONFIG_KEY"}
    assert keys == {(f"config:env:{key}", None) for key in ("PORT", "WORKERS", "DB_HOST", "DB_PORT")}


# ---- Images whose value begins with a template or a variable -----------------

def kubernetes(image):
    return ("apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\nspec:\n  template:\n"
            f"    spec:\n      containers:\n        - name: api\n          image: {image}\n")


def compose(image):
    return f"services:\n  app:\n    image: {image}\n"


IMAGES = [
    # (case, file, text, the images it gives)
    ("kubernetes, a template first", "deploy/app.yaml", kubernetes('"{{ .Values.registry }}/api:1.0"'), []),
    ("helm, a template first", "chart/templates/deployment.yaml", kubernetes("{{ .Values.registry }}/api:1.0"), []),
    ("kubernetes, a template in the tag", "deploy/app.yaml", kubernetes("repo/api:{{ .Values.tag }}"), ["api"]),
    ("kubernetes, a variable first", "deploy/app.yaml", kubernetes("${REGISTRY:-registry.local}/team/app:latest"),
     ["app"]),
    ("compose, a variable first", "docker-compose.yml", compose("${REGISTRY:-registry.local}/team/app:latest"), []),
    ("compose, a quoted variable first", "docker-compose.yml", compose('"${REGISTRY}/team/app:latest"'), []),
    ("compose, a variable in the tag", "docker-compose.yml", compose("registry.local/team/app:${TAG}"), ["app"]),
    ("compose, a template first", "docker-compose.yml", compose("{{ .Values.registry }}/api:1.0"), ["api"]),
    ("compose, a plain image", "docker-compose.yml", compose("registry.local/team/app:latest"), ["app"]),
]


@pytest.mark.parametrize("case, path, text, images", IMAGES, ids=[row[0] for row in IMAGES])
def test_an_image_value_that_begins_with_a_template_or_variable(tmp_path, case, path, text, images):
    graph = build(tmp_path, {path: text})
    assert qnames_of_kind(graph, "infra:image:") == [f"infra:image:{image}" for image in images]


# ---- HTTP client rules -------------------------------------------------------

def go_call(call):
    return f'package p\n\nimport "net/http"\n\nfunc f() {{\n\t{call}\n}}\n'


CLIENT_CALLS = [
    # (case, language, file, text, the endpoints it gives)
    ("go NewRequest, a literal method", "go", "x.go", go_call('http.NewRequest("GET", "/", nil)'), ["GET:/"]),
    ("go NewRequest, a constant method", "go", "x.go", go_call('http.NewRequest(http.MethodGet, "/", nil)'), []),
    ("go NewRequest, a lower-case method", "go", "x.go", go_call('http.NewRequest("get", "/a", nil)'), ["GET:/a"]),
    ("go NewRequestWithContext", "go", "x.go", go_call('http.NewRequestWithContext(ctx, "POST", "/a", nil)'),
     ["POST:/a"]),
    ("go a URL cut to its path", "go", "x.go", go_call('http.NewRequest("GET", "http://h:1/a?x=1", nil)'),
     ["GET:/a"]),
    ("go no path", "go", "x.go", go_call('http.NewRequest("GET", "a", nil)'), []),
    ("go a verb on c", "go", "x.go", go_call('c.Get("/a")'), ["GET:/a"]),
    ("go a verb on a name ending in client", "go", "x.go", go_call('dataClient.Put("/keys/a", v)'), ["PUT:/keys/a"]),
    ("go a lower-case verb", "go", "x.go", go_call('myClient.delete("/a")'), []),
    ("go a verb on a field", "go", "x.go", go_call('s.client.Get("/a")'), []),
    ("go a URL in a variable", "go", "x.go", go_call("client.Get(url)"), []),
    ("python a verb on a session attribute", "python", "x.py", 'def f():\n    self._session.POST("http://h/a")\n',
     ["POST:/a"]),
    ("python an f-string", "python", "x.py", 'def f():\n    api.get(f"{base}/a")\n', ["GET:/a"]),
    ("python request with a literal method", "python", "x.py", 'def f():\n    client.request("get", "/a")\n',
     ["GET:/a"]),
    ("python request with a variable method", "python", "x.py", 'def f():\n    client.request(method, "/a")\n', []),
    ("python the URL as a keyword", "python", "x.py", 'def f():\n    client.get(url="/a")\n', []),
    ("python another receiver", "python", "x.py", 'def f():\n    conn.get("/a")\n', []),
    ("typescript a verb on an import", "typescript", "x.ts",
     "import axios from 'axios'\nfunction f() { axios.get('/a') }\n", ["GET:/a"]),
    ("typescript a verb on a name not imported", "typescript", "x.ts", "function f() { axios.get('/a') }\n", []),
    ("typescript an upper-case verb", "typescript", "x.ts",
     "import axios from 'axios'\nfunction f() { axios.GET('/a') }\n", []),
    ("typescript fetch keeps the URL as written", "typescript", "x.ts",
     "function f() { fetch('https://h/api/orders?x=1') }\n", ["GET:https://h/api/orders?x=1"]),
    ("typescript fetch of no path", "typescript", "x.ts", "function f() { fetch('orders') }\n", ["GET:orders"]),
    ("typescript fetch with a literal method", "typescript", "x.ts",
     "function f() { fetch('/a', {method: 'post'}) }\n", ["POST:/a"]),
    ("typescript fetch with a variable method", "typescript", "x.ts",
     "function f() { fetch('/a', {method: m}) }\n", ["GET:/a"]),
    ("typescript a lone name looked up", "typescript", "x.ts",
     "import c from 'c'\nfunction f() { c.get('user') }\n", []),
    ("java getFor", "java", "X.java", 'class A { void f() { rest.getForObject("/a", String.class); } }\n',
     ["GET:/a"]),
    ("java exchange with HttpMethod", "java", "X.java",
     'class A { void f() { rest.exchange("/a", HttpMethod.POST, e, String.class); } }\n', ["POST:/a"]),
    ("java a reactive chain", "java", "X.java", 'class A { void f() { web.get().uri("/a").retrieve(); } }\n',
     ["GET:/a"]),
    ("java a concatenated URL", "java", "X.java", 'class A { void f() { rest.put(BASE + "/a", x); } }\n', ["PUT:/a"]),
    ("java get is no client call", "java", "X.java", 'class A { void f() { rest.get("/a"); } }\n', []),
    ("dart a verb on dio", "dart", "x.dart", "class A {\n  void f() {\n    dio.get('/a');\n  }\n}\n", ["GET:/a"]),
    ("dart a URL with a scheme", "dart", "x.dart",
     "class A {\n  void f() {\n    client.get('https://h/a');\n  }\n}\n", []),
    ("dart a top-level function", "dart", "x.dart", "void f() {\n  http.get('/a');\n}\n", []),
    ("swift URL with httpMethod", "swift", "x.swift",
     'func f() {\n    var r = URLRequest(url: URL(string: "https://h/a")!)\n    r.httpMethod = "POST"\n}\n',
     ["POST:/a"]),
]


@pytest.mark.parametrize("case, lang, path, text, endpoints", CLIENT_CALLS, ids=[row[0] for row in CLIENT_CALLS])
def test_each_client_rule_as_the_rules_say(case, lang, path, text, endpoints):
    nodes = json.loads(tarnwick_py.parse_file_to_json(text, path, lang))
    found = sorted(node["qname"].removeprefix("endpoint:") for node in nodes if KIND[node["kind"]] == "ENDPOINT")
    assert found == endpoints
