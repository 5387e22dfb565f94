"""The Swift parser seen from Python: the node records of one file, and a
small Vapor-style app built with generate, where types, methods, calls,
endpoints and routes are linked into one graph."""

import tarnwick_py as t

from repo_files import build_graph, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def test_parse_file_to_json_swift():
    source = (
        "import Foundation\n"
        "class Client {\n"
        "  func load() {\n"
        "    var request = URLRequest(url: URL(string: \"/users?page=2\")!)\n"
        "    request.httpMethod = \"post\"\n"
        "  }\n"
        "}\n"
    )
    assert node_records(source, "Sources/App/Client.swift", "swift") == [
        ("MODULE", "Sources::App::Client", "strong"),
        ("CLASS", "Sources::App::Client::Client", "strong"),
        ("METHOD", "Sources::App::Client::Client::load", "strong"),
        ("ENDPOINT", "endpoint:POST:/users", "medium"),
    ]


def test_generate_vapor_style_app(tmp_path):
    write_files(tmp_path, {
        "Sources/App/routes.swift": (
            "import Vapor\n"
            "func routes(_ app: Application) throws {\n"
            "  app.get(\"users\", \":id\") { req in \"user\" }\n"
            "  app.post(\"users\", use: create)\n"
            "}\n"
        ),
        "Sources/App/Models/User.swift": (
            "struct User {}\n"
            "class UserStore {\n"
            "  func all() { self.load() }\n"
            "  func load() {}\n"
            "}\n"
            "extension UserStore {\n"
            "  func refresh() { let u = URL(string: \"https://api.example.com/users/\\(id)\") }\n"
            "}\n"
        ),
    })
    ids, edges = build_graph(tmp_path)
    store = "Sources::App::Models::User::UserStore"
    assert ("ROUTE", "GET /users/:id") in ids
    assert ("ROUTE", "POST /users") in ids
    assert ("STRUCT", "Sources::App::Models::User::User") in ids
    assert (ids[("CLASS", store)], ids[("METHOD", store + "::refresh")], CATEGORIES["DEFINES"]) in edges
    all_ = ids[("METHOD", store + "::all")]
    assert (all_, ids[("METHOD", store + "::load")], CATEGORIES["CALLS"]) in edges
    endpoint = ids[("ENDPOINT", "endpoint:GET:/users/${\u2026}")]
    assert (ids[("METHOD", store + "::refresh")], endpoint, CATEGORIES["CALLS"]) in edges
