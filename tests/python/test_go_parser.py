"""The Go parser seen from Python: a small service built with generate, whose
router registers a handler defined in another file, calls an HTTP API and
queries a table."""

import json
from collections import Counter

import tarnwick_py as t

KINDS_BY_NUMBER = dict(t.kind_names())
CATEGORIES = {name: number for number, name in t.category_names()}

FILES = {
    "go.mod": "module shop/api\n\ngo 1.22\n",
    "internal/handlers/users.go": (
        "package handlers\n\n"
        "type Users struct{}\n\n"
        "func (u *Users) List() {\n"
        "\tfetchAll()\n"
        "}\n\n"
        "func fetchAll() {\n"
        '\thttp.Get("https://h/api/users?page=2")\n'
        '\thttp.Get("https://h/api/users?page=2")\n'
        '\thttp.Get("https://h/api/users?page=2")\n'
        '\tdb.Query("SELECT id FROM users u JOIN orders o ON o.uid = u.id WHERE u.id = ?")\n'
        "}\n"
    ),
    "cmd/server/main.go": (
        "package main\n\n"
        'import "shop/api/internal/handlers"\n\n'
        "func main() {\n"
        "\th := &handlers.Users{}\n"
        '\tapi := r.Group("/api")\n'
        '\tadm := api.Group("admin")\n'
        '\tadm.GET("/users", h.List)\n'
        "}\n"
    ),
}


def build(tmp_path):
    for relative, content in FILES.items():
        path = tmp_path / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)
    graph = t.generate(str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    edges = json.loads(graph.edges_json())
    return nodes, edges


def test_generate_links_routes_endpoints_and_data(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    nodes, edges = build(tmp_path)
    ids = {(KINDS_BY_NUMBER[n["kind"]], n["qname"]): n["id"] for n in nodes}
    edge_counts = Counter((e["from"], e["to"], e["category"]) for e in edges)

    route = ids[("ROUTE", "route:/api/admin/users")]
    handler = ids[("METHOD", "internal::handlers::users::Users::List")]
    assert edge_counts[(route, handler, CATEGORIES["HANDLED_BY"])] == 1

    fetch_all = ids[("FUNCTION", "internal::handlers::users::fetchAll")]
    endpoint = ids[("ENDPOINT", "endpoint:GET:/api/users")]
    assert edge_counts[(fetch_all, endpoint, CATEGORIES["CALLS"])] == 3
    assert edge_counts[(handler, fetch_all, CATEGORIES["CALLS"])] == 1

    for table in ("users", "orders"):
        entity = ids[("DATA_ENTITY", f"data_entity:sql:{table}")]
        assert edge_counts[(fetch_all, entity, CATEGORIES["ACCESSES_DATA"])] == 1
    assert [n["confidence"] for n in nodes if n["qname"] == "data_entity:sql:users"] == ["medium"]


def test_parse_file_to_json_gives_the_go_records():
    source = (
        "package server\n\n"
        "type Server[T any] struct{}\n\n"
        "func (s *Server[T]) Run() {}\n"
    )
    records = json.loads(t.parse_file_to_json(source, "pkg/server.go", "go"))
    assert [(KINDS_BY_NUMBER[r["kind"]], r["name"], r["qname"], r["confidence"]) for r in records] == [
        ("MODULE", "server", "pkg::server", "strong"),
        ("STRUCT", "Server", "pkg::server::Server", "strong"),
        ("METHOD", "Run", "pkg::server::Server::Run", "strong"),
    ]
