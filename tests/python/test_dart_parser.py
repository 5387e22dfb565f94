"""The Dart parser seen from Python: the node records of one file with a
class, its method, a client call and a go_router route; base classes found
in the same file and in another one; the lines functions and methods span."""

import json

import tarnwick_py as t

from repo_files import edges_by_qname, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}
CELL_TYPES = {name: number for number, name in t.cell_type_names()}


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


def test_dart_functions_reach_to_the_end_of_their_bodies(tmp_path, monkeypatch):
    # A stack frame or a diff at a line of a top-level function's body names
    # the function, as one in a method's body names the method; the line
    # after the function names the module.
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        "lib/cart.dart": (
            "int total() {\n"              # 1
            "  return 1;\n"                # 2
            "}\n"                          # 3
            "int twice(int x) =>\n"        # 4
            "    x * 2;\n"                 # 5
            "class Cart {\n"               # 6
            "  int count() {\n"            # 7
            "    return 2;\n"              # 8
            "  }\n"                        # 9
            "}\n"                          # 10
            "void main() {\n"              # 11
            "  print(total());\n"          # 12
            "}\n"                          # 13
            "\n"                           # 14
        ),
    })
    graph = t.generate(str(tmp_path), False)
    records = {r["qname"]: r for r in json.loads(graph.nodes_json())}
    cases = [
        ("lib::cart::total", 1, 3, 2),
        ("lib::cart::twice", 4, 5, 5),
        ("lib::cart::Cart::count", 7, 9, 8),
        ("lib::cart::main", 11, 13, 12),
        ("lib::cart", 1, 15, 14),
    ]
    for qname, first, last, body_line in cases:
        record = records[qname]
        assert (record["start_line"], record["end_line"]) == (first, last), qname
        frame = f"#0      f (lib/cart.dart:{body_line}:3)\n"
        assert graph.resolve_signal(frame, kind="stacktrace") == [record["id"]], qname
        diff = f"--- a/lib/cart.dart\n+++ b/lib/cart.dart\n@@ -{body_line},1 +{body_line},1 @@\n-a\n+b\n"
        assert graph.resolve_signal(diff, kind="diff") == [record["id"]], qname
    code = dict(graph.node_cells(records["lib::cart::main"]["id"]))
    assert code[CELL_TYPES["CODE"]] == "void main() {\n  print(total());\n}"
