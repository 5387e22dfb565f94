"""The Dart parser seen from Python: the node records of one file with a
class, its method, a client call and a go_router route; base classes found
in the same file and in another one."""

import tarnwick_py as t

from repo_files import edges_by_qname, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def test_parse_file_to_json_dart():
    source = (
        "class CartApi extends Base {\n"
        "  Future<void> load(int id) async {\n"
        "    await _dio.get('/carts/$id');\n"
        "  }\n"
        "}\n"
        "final routes = [GoRoute(path: '/cart')];\n"
    )
    assert node_records(source, "lib/cart.dart", "dart") == [
        ("MODULE", "lib::cart", "strong"),
        ("CLASS", "lib::cart::CartApi", "strong"),
        ("METHOD", "lib::cart::CartApi::load", "strong"),
        ("ENDPOINT", "endpoint:GET:/carts/${\u2026}", "strong"),
        ("STATE_VAR", "lib::cart::routes", "strong"),
        ("ROUTE", "ANY /cart", "medium"),
    ]


def test_dart_bases_end_at_declared_classes(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        "lib/entity.dart": "abstract class Entity {}\nclass Audited {}\n",
        "lib/order.dart": (
            "import 'entity.dart';\n"
            "class Line {}\n"
            "class Order extends Entity with Audited implements Line, Missing {}\n"
            "class Draft extends Order {}\n"
            "class Remote extends p.Gone {}\n"
        ),
    })
    bases = sorted(e for e in edges_by_qname(tmp_path)
                   if e[1] in (CATEGORIES["INHERITS_FROM"], CATEGORIES["IMPLEMENTS"]))
    assert bases == sorted([
        ("lib::order::Order", CATEGORIES["INHERITS_FROM"], "lib::entity::Entity"),
        ("lib::order::Order", CATEGORIES["IMPLEMENTS"], "lib::entity::Audited"),
        ("lib::order::Order", CATEGORIES["IMPLEMENTS"], "lib::order::Line"),
        ("lib::order::Draft", CATEGORIES["INHERITS_FROM"], "lib::order::Order"),
    ])
