#include "parsers/code/elixir/elixir_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "parsers/code/frame/frame_syntax.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::parse_test {
namespace {

FileParse parse_ex(std::string_view source, std::string_view rel_path = "lib/util.ex") {
    return parsed_or_empty(parse_elixir(SharedText(source), rel_path, module_path_of(rel_path), kRepo));
}

TEST(ElixirDeclarations, ModuleStructFunctionsImportsAndCalls) {
    const FileParse parse = parse_ex(
        "defmodule Shop.Cart do\n"
        "  use ShopWeb, :controller\n"
        "  alias Shop.{Cart, Order}\n"
        "  alias Shop.Cart, as: C\n"
        "  import Ecto.Query\n"
        "  require Logger\n"
        "  plug :check\n"
        "  defstruct items: []\n"
        "  def size([]), do: 0\n"
        "  def size([_ | t]) do\n"
        "    Enum.map(t, fn x -> format(x) end)\n"
        "    if valid?(t) do save(t) end\n"
        "    Shop.Cart.add(c, i)\n"
        "  end\n"
        "  defp total(items) when is_list(items), do: 1\n"
        "  defmacro m(x), do: x\n"
        "end\n",
        "lib/shop/cart.ex");
    const std::string cart = "lib::shop::cart::Shop.Cart";
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE lib::shop::cart", "PACKAGE " + cart, "STRUCT " + cart + "::__struct__",
                                        "FUNCTION " + cart + "::size", "FUNCTION " + cart + "::size",
                                        "FUNCTION " + cart + "::total"}));
    const NodeId package = id_of(node_kind::PACKAGE, cart);
    EXPECT_EQ(parse.nav.names.at(package), "Cart");
    EXPECT_EQ(parse.nav.names.at(id_of(node_kind::STRUCT, cart + "::__struct__")), "__struct__");
    EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), (Strings{"lib::shop::cart -> " + cart}));
    // Each clause is its own node and edge under one id; its cells are its own.
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{cart + " -> " + cart + "::__struct__", cart + " -> " + cart + "::size",
                       cart + " -> " + cart + "::size", cart + " -> " + cart + "::total"}));
    const NodeId size = id_of(node_kind::FUNCTION, cart + "::size");
    EXPECT_EQ(std::count(parse.nav.children.at(package).begin(), parse.nav.children.at(package).end(), size), 2);
    ASSERT_EQ(parse.nodes.size(), 6u);
    EXPECT_EQ(cell_text(parse.nodes[3], cell_type::CODE), "def size([]), do: 0");
    EXPECT_EQ(parse.nodes[4].id, size);
    // Later siblings first; nothing inside the anonymous function; `if` is no call.
    EXPECT_EQ(calls_of(parse), (Strings{cart + "::size -> Attr(Shop.Cart,add)", cart + "::size -> Bare(save)",
                                        cart + "::size -> Bare(valid?)", cart + "::size -> Attr(Enum,map)"}));
    // Imports belong to the file, first argument as written.
    EXPECT_EQ(imports_of(parse),
              (Strings{"lib::shop::cart: Module(ShopWeb)", "lib::shop::cart: Module(Shop.{Cart, Order})",
                       "lib::shop::cart: Module(Shop.Cart)", "lib::shop::cart: Module(Ecto.Query)"}));
    EXPECT_TRUE(parse.unresolved.empty());
}

TEST(ElixirDeclarations, ScopesAndForms) {
    struct Case {
        std::string source;
        Strings nodes;  // after the MODULE node
    };
    const std::vector<Case> cases = {
        {"def helper, do: 1\ndefstruct a: 1\n", {"FUNCTION lib::util::helper", "STRUCT lib::util::__struct__"}},
        {"defmodule Outer do\n  defmodule Inner do\n    def run, do: :ok\n  end\nend\n",
         {"PACKAGE lib::util::Outer", "PACKAGE lib::util::Outer::Inner", "FUNCTION lib::util::Outer::Inner::run"}},
        // The protocol's body is not walked.
        {"defprotocol Shop.Printable do\n  def print(x)\nend\n", {"INTERFACE lib::util::Shop.Printable"}},
        // The keyword form has no do block to walk.
        {"defmodule Short, do: def(hidden, do: 1)\n", {"PACKAGE lib::util::Short"}},
        // Nameless forms make nothing.
        {"defmodule do\nend\ndefprotocol do\nend\ndef\ndef (x) do\nend\n", {}},
        // A guarded head is named like an unguarded one; a def nested in a
        // body is no node.
        {"def f(x) when x > 0, do: x\ndef g do\n  def h, do: 1\nend\n",
         {"FUNCTION lib::util::f", "FUNCTION lib::util::g"}},
        // defimpl and defmacro make nothing; their bodies are not walked.
        {"defimpl P, for: M do\n  def f, do: 1\nend\ndefmacro m, do: 1\n", {}},
        // A syntax error keeps what the tree still shows.
        {"defmodule A do\n  def ok, do: 1\nend\ndefmodule B do\n  def (\n", {"PACKAGE lib::util::A", "FUNCTION lib::util::A::ok", "PACKAGE lib::util::B"}},
    };
    for (const Case& c : cases) {
        Strings expected{"MODULE lib::util"};
        expected.insert(expected.end(), c.nodes.begin(), c.nodes.end());
        EXPECT_EQ(nodes_of(parse_ex(c.source)), expected) << c.source;
    }
    const FileParse nested = parse_ex("defmodule Outer do\n  defmodule Inner do\n  end\nend\n");
    EXPECT_EQ(edges_of(nested, edge_category::CONTAINS),
              (Strings{"lib::util -> lib::util::Outer", "lib::util::Outer -> lib::util::Outer::Inner"}));
    const FileParse protocol = parse_ex("defprotocol Shop.Printable do\nend\n");
    EXPECT_EQ(protocol.nav.names.at(id_of(node_kind::INTERFACE, "lib::util::Shop.Printable")), "Shop.Printable");
}

TEST(ElixirDeclarations, GuardedClausesAreNamedByTheirHead) {
    // Each source beside its unguarded form: the same FUNCTION nodes and the
    // same calls of the body; a guard's own calls are no calls of the body.
    struct Case {
        std::string guarded;
        std::string unguarded;
        Strings nodes;  // after the MODULE node
        Strings calls;
    };
    const std::vector<Case> cases = {
        {"def redirect(conn, opts) when is_list(opts) do\n  put_status(conn, 302)\nend\n",
         "def redirect(conn, opts) do\n  put_status(conn, 302)\nend\n",
         {"FUNCTION lib::util::redirect"},
         {"lib::util::redirect -> Bare(put_status)"}},
        {"defp total(items) when is_list(items) and items != [], do: sum(items)\n",
         "defp total(items), do: sum(items)\n",
         {"FUNCTION lib::util::total"},
         {}},
        {"def zero when 1 > 0, do: 0\n", "def zero, do: 0\n", {"FUNCTION lib::util::zero"}, {}},
        {"def pos(x) when is_integer(x) when x > 0 do\n  Mod.run(x)\nend\n",
         "def pos(x) do\n  Mod.run(x)\nend\n",
         {"FUNCTION lib::util::pos"},
         {"lib::util::pos -> Attr(Mod,run)"}},
        {"defmodule Web.Ctl do\n  def show(c, %{\"id\" => id}) when id != nil do\n    render(c, id)\n  end\n"
         "  def show(c, _) do\n    send_resp(c, 404)\n  end\nend\n",
         "defmodule Web.Ctl do\n  def show(c, %{\"id\" => id}) do\n    render(c, id)\n  end\n"
         "  def show(c, _) do\n    send_resp(c, 404)\n  end\nend\n",
         {"PACKAGE lib::util::Web.Ctl", "FUNCTION lib::util::Web.Ctl::show", "FUNCTION lib::util::Web.Ctl::show"},
         {"lib::util::Web.Ctl::show -> Bare(render)", "lib::util::Web.Ctl::show -> Bare(send_resp)"}},
        // Without a head left of `when` there is still no name.
        {"def (x) when x > 0, do: x\n", "def (x), do: x\n", {}, {}},
    };
    for (const Case& c : cases) {
        Strings expected{"MODULE lib::util"};
        expected.insert(expected.end(), c.nodes.begin(), c.nodes.end());
        const FileParse guarded = parse_ex(c.guarded);
        EXPECT_EQ(nodes_of(guarded), expected) << c.guarded;
        EXPECT_EQ(nodes_of(parse_ex(c.unguarded)), expected) << c.unguarded;
        Strings calls = calls_of(guarded);
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, c.calls) << c.guarded;
    }
    const FileParse parse = parse_ex("def redirect(conn, opts) when is_list(opts) do\n  :ok\nend\n");
    const Node* redirect = find_node(parse, node_kind::FUNCTION, "lib::util::redirect");
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(parse.nav.names.at(redirect->id), "redirect");
    EXPECT_EQ(cell_text(*redirect, cell_type::CODE), "def redirect(conn, opts) when is_list(opts) do\n  :ok\nend");
}

TEST(ElixirDeclarations, CallsOfEveryClauseGoToOneFunction) {
    const FileParse parse = parse_ex(
        "def run(a) do\n  first(a)\nend\n"
        "def run(b) do\n  Mod.second(b)\n  x.y.third()\n  fn -> hidden() end\nend\n"
        "def outside, do: not_walked()\n");
    EXPECT_EQ(calls_of(parse), (Strings{"lib::util::run -> Bare(first)", "lib::util::run -> Attr(x.y,third)",
                                        // x.y without parentheses is a call of its own
                                        "lib::util::run -> Attr(x,y)", "lib::util::run -> Attr(Mod,second)"}));
}

TEST(ElixirDeclarations, EmptyFileAndDeepNesting) {
    EXPECT_EQ(nodes_of(parse_ex("")), (Strings{"MODULE lib::util"}));
    constexpr int depth = 2000;
    std::string source;
    for (int i = 0; i < depth; ++i) source += "defmodule M do\n";
    source += "def leaf do\n";
    for (int i = 0; i < depth; ++i) source += "if a do\n";
    source += "call()\n";
    for (int i = 0; i < depth * 2 + 1; ++i) source += "end\n";
    const FileParse parse = parse_ex(source);
    // The module node and the modules down to the depth limit; the call of
    // the function below it lands in the deepest module.
    ASSERT_EQ(parse.nodes.size(), max_definition_depth + 1);
    EXPECT_EQ(parse.calls.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::parse_test
