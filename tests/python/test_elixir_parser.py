"""The Elixir parser seen from Python: the node records of one file, a
small Phoenix-style app built with generate, where the router's routes reach
the controller functions that handle them, and a long call chain read in
memory in proportion to it."""

import os
import subprocess
import sys
import textwrap

import pytest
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


# A chain `a.a.a....b(1)` is a call nested in a call per link, and inside a
# function every call is recorded with the text before its last link as its
# base: kept whole, 20,000 links (40 KB) took 400 MB, 80,000 links ran out
# of memory. Under an address-space limit of 256 MiB over what the child
# holds once the module is loaded, the chain in a function is read as the
# same chain at the top level and a plain list of calls are.
LIMITED_PARSE_SCRIPT = """
    import json, resource, sys, tarnwick_py
    source = sys.stdin.read()
    with open("/proc/self/status") as status:
        vm_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    limit = (vm_kb << 10) + (256 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        print(" ".join(r["qname"] for r in json.loads(tarnwick_py.parse_file_to_json(source, "lib/chain.ex", "elixir"))))
    except MemoryError:
        print("MemoryError")
"""


@pytest.mark.parametrize("source,qnames", [
    ("def f do\n" + "a." * 20_000 + "b(1)\nend\n", "lib::chain lib::chain::f"),
    ("defmodule M do\n  def f do\n" + "a." * 20_000 + "b(1)\n  end\nend\n",
     "lib::chain lib::chain::M lib::chain::M::f"),
    ("a." * 20_000 + "b(1)\n", "lib::chain"),
    ("def f do\n" + "a.b(1)\n" * 6_000 + "end\n", "lib::chain lib::chain::f"),
], ids=["chain-in-a-function", "chain-in-a-module-function", "chain-at-the-top", "call-list"])
def test_a_long_call_chain_takes_memory_in_proportion_to_it(source, qnames):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(LIMITED_PARSE_SCRIPT)], input=source, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == qnames + "\n"
