"""The Dart parser seen from Python: the node records of one file with a
class, its method, a client call and a go_router route."""

from repo_files import node_records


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
