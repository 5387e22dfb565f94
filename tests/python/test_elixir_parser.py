"""The Elixir parser seen from Python: the node records of one file, and a
small Phoenix-style app built with generate, where the router's routes reach
the controller functions that handle them."""

import tarnwick_py as t

from repo_files import build_graph, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def test_parse_file_to_json_elixir():
    source = (
        "defmodule Shop.Cart do\n"
        "  defstruct items: []\n"
        "  def size([]), do: 0\n"
        "  def size([_ | t]), do: 1 + size(t)\n"
        "end\n"
    )
    assert node_records(source, "lib/shop/cart.ex", "elixir") == [
        ("MODULE", "lib::shop::cart", "strong"),
        ("PACKAGE", "lib::shop::cart::Shop.Cart", "strong"),
        ("STRUCT", "lib::shop::cart::Shop.Cart::__struct__", "strong"),
        ("FUNCTION", "lib::shop::cart::Shop.Cart::size", "strong"),
        ("FUNCTION", "lib::shop::cart::Shop.Cart::size", "strong"),
    ]


def test_generate_phoenix_style_app(tmp_path):
    write_files(tmp_path, {
        "lib/shop_web/router.ex": (
            "defmodule ShopWeb.Router do\n"
            "  use ShopWeb, :router\n"
            "  scope \"/\", ShopWeb do\n"
            "    get \"/\", PageController, :home\n"
            "  end\n"
            "  scope \"/api\", ShopWeb do\n"
            "    resources \"/users\", UserController\n"
            "  end\n"
            "end\n"
        ),
        "lib/shop_web/controllers/page_controller.ex": (
            "defmodule ShopWeb.PageController do\n"
            "  def home(conn, _params) do\n"
            "    render_page(conn)\n"
            "  end\n"
            "  defp render_page(conn) do\n"
            "    conn\n"
            "  end\n"
            "end\n"
        ),
    })
    ids, edges = build_graph(tmp_path)
    controller = "lib::shop_web::controllers::page_controller::ShopWeb.PageController"
    home = ids[("FUNCTION", controller + "::home")]
    assert (ids[("ROUTE", "GET /")], home, CATEGORIES["HANDLED_BY"]) in edges
    for method in ("GET", "POST", "PUT", "PATCH", "DELETE"):
        assert ("ROUTE", f"{method} /api/users") in ids
    assert (home, ids[("FUNCTION", controller + "::render_page")], CATEGORIES["CALLS"]) in edges
    router = ids[("PACKAGE", "lib::shop_web::router::ShopWeb.Router")]
    assert (ids[("MODULE", "lib::shop_web::router")], router, CATEGORIES["CONTAINS"]) in edges
