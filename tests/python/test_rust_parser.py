"""The Rust parser seen from Python: the node records of parse_file_to_json
for one file, and a small axum-style service built with generate, where
routes, handlers in another file and trait implementations are linked into
one graph."""

import tarnwick_py as t

from repo_files import build_graph, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def test_parse_file_to_json_rust():
    source = (
        "struct Db;\n"
        "impl Db { fn open() {} }\n"
        "#[get(\"/users\")]\n"
        "fn list() {}\n"
    )
    assert node_records(source, "src/db.rs", "rust") == [
        ("MODULE", "src::db", "strong"),
        ("STRUCT", "src::db::Db", "strong"),
        ("METHOD", "src::db::Db::open", "strong"),
        ("ROUTE", "GET /users", "strong"),
        ("FUNCTION", "src::db::list", "strong"),
    ]


def test_generate_axum_style_service(tmp_path):
    write_files(tmp_path, {
        "src/main.rs": (
            "mod handlers;\n"
            "\n"
            "#[tokio::main]\n"
            "async fn main() {\n"
            "    let app = Router::new()\n"
            "        .route(\"/users\", get(list_users).post(handlers::create_user));\n"
            "    serve(app).await;\n"
            "}\n"
            "\n"
            "#[get(\"/health\")]\n"
            "async fn health() -> &'static str { \"ok\" }\n"
        ),
        "src/handlers.rs": (
            "pub trait Store { fn all(&self); }\n"
            "pub struct UserStore;\n"
            "impl Store for UserStore {\n"
            "    fn all(&self) {}\n"
            "}\n"
            "pub async fn list_users() {}\n"
            "pub async fn create_user() {}\n"
        ),
    })
    ids, edges = build_graph(tmp_path)
    handled_by = CATEGORIES["HANDLED_BY"]
    assert (ids[("ROUTE", "GET /users")], ids[("FUNCTION", "src::handlers::list_users")], handled_by) in edges
    assert (ids[("ROUTE", "POST /users")], ids[("FUNCTION", "src::handlers::create_user")], handled_by) in edges
    assert (ids[("ROUTE", "GET /health")], ids[("MODULE", "src::main")], handled_by) in edges
    store = ids[("INTERFACE", "src::handlers::Store")]
    user_store = ids[("STRUCT", "src::handlers::UserStore")]
    assert (user_store, store, CATEGORIES["IMPLEMENTS"]) in edges
    assert ("METHOD", "src::handlers::UserStore::all") in ids
