"""The Scala parser seen from Python: the node records of one file, and a
small http4s-style service built with generate, where types, base
types, methods, calls and routes are linked into one graph."""

import tarnwick_py as t

from repo_files import build_graph, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def test_parse_file_to_json_scala():
    source = (
        "object Api {\n"
        "  class Handler extends Base with Logging {\n"
        "    def run(): Unit = log(\"x\")\n"
        "  }\n"
        "}\n"
    )
    assert node_records(source, "src/Api.scala", "scala") == [
        ("MODULE", "src::Api", "strong"),
        ("CLASS", "src::Api::Api", "strong"),
        ("CLASS", "src::Api::Api::Handler", "strong"),
        ("METHOD", "src::Api::Api::Handler::run", "strong"),
    ]


def test_generate_http4s_style_service(tmp_path):
    write_files(tmp_path, {
        "src/main/scala/shop/UserRoutes.scala": (
            "package shop\n"
            "import org.http4s._\n"
            "object UserRoutes {\n"
            "  def routes(repo: UserRepo) = HttpRoutes.of[IO] {\n"
            "    case GET -> Root / \"users\" / IntVar(id) => repo.find(id)\n"
            "    case req @ POST -> Root / \"users\" => repo.save(req)\n"
            "  }\n"
            "  def health = path(\"health\") { complete(\"ok\") }\n"
            "}\n"
        ),
        "src/main/scala/shop/UserRepo.scala": (
            "package shop\n"
            "trait Repo\n"
            "class Store\n"
            "class UserRepo extends Store with Repo {\n"
            "  def find(id: Int) = lookup(id)\n"
            "  def lookup(id: Int) = id\n"
            "}\n"
        ),
    })
    ids, edges = build_graph(tmp_path)
    repo = "src::main::scala::shop::UserRepo"
    for route in ("GET /users/:id", "POST /users", "ANY /health"):
        assert ("ROUTE", route) in ids
    user_repo = ids[("CLASS", repo + "::UserRepo")]
    assert (ids[("METHOD", repo + "::UserRepo::find")], ids[("METHOD", repo + "::UserRepo::lookup")],
            CATEGORIES["CALLS"]) in edges
    assert (user_repo, ids[("CLASS", repo + "::Store")], CATEGORIES["INHERITS_FROM"]) in edges
    assert (user_repo, ids[("INTERFACE", repo + "::Repo")], CATEGORIES["IMPLEMENTS"]) in edges
