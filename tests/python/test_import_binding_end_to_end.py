"""Whole builds of one small repository per language whose imports name
both the repository's own code and code from outside it: standard-library
and outside packages named like repository files, a global class named like
a repository class, a framework namespace ending like a repository one, a
file's own header, a header of another extension, a standard-library path
and an outside crate beside a Cargo workspace, Python files outside any
package, a Go module below the root and a quoted module line, each form of
a Solidity import, Elixir modules named like the repository's, and an
absolute include. Each import must bind to
what it names or to nothing; the IMPORTS edges, and the CALLS edges the
imports decide, are checked whole."""

import pytest
import tarnwick_py as t

from repo_files import edges_by_qname, write_files

CATEGORIES = {name: number for number, name in t.category_names()}

GO = {
    "go.mod": "module example.com/shop\n\ngo 1.22\n",
    "errors.go": "package shop\n\nfunc Wrap() {}\n",
    "context.go": "package shop\n\nfunc Background() {}\n",
    "path.go": "package shop\n\nfunc Join() {}\n",
    "api/handler.go": (
        "package api\n\n"
        "import (\n"
        '\t"context"\n'
        '\t"errors"\n'
        '\t"fmt"\n\n'
        '\t"example.com/shop/internal/diag"\n'
        '\t"example.com/shop/internal/trace"\n'
        '\t"github.com/other/lib/path"\n'
        ")\n\n"
        "func Handle() {\n"
        "\tdiag.Report()\n"
        "\ttrace.Start()\n"
        "\terrors.New()\n"
        "\tcontext.Background()\n"
        "\tpath.Join()\n"
        "\tfmt.Println()\n"
        "}\n"
    ),
    "internal/diag/diag.go": "package diag\n\nfunc Report() {}\n",
    "internal/diag/format.go": "package diag\n\nfunc format() {}\n",
    # The trace package has no file named after it.
    "internal/trace/span.go": "package trace\n\nfunc Start() {}\n",
    "internal/trace/event.go": "package trace\n\nfunc Emit() {}\n",
    "internal/trace/trace_test.go": "package trace\n\nfunc TestStart() {}\n",
    "tools/x/testdata/internal/trace/trace.go": "package trace\n\nfunc Start() {}\n",
}

PYTHON = {
    "src/webapp/__init__.py": "from .wrappers import Response\n",
    "src/webapp/typing.py": "class Headers:\n    pass\n",
    "src/webapp/wrappers.py": (
        "import typing as t\n"
        "from .typing import Headers\n\n\n"
        "class Response:\n"
        "    headers: t.Any = Headers\n"
    ),
    "src/webapp/helpers.py": (
        "from otherlib.exceptions import abort as _abort\n"
        "from .wrappers import Response\n\n\n"
        "def abort():\n"
        "    _abort()\n\n\n"
        "def redirect():\n"
        "    return make()\n\n\n"
        "def make():\n"
        "    return Response()\n"
    ),
    "src/webapp/views.py": (
        "from otherlib.utils import redirect\n\n\n"
        "def go():\n"
        "    return redirect()\n"
    ),
    "tests/test_app.py": (
        "import webapp\n"
        "from webapp import Response\n\n\n"
        "def test_response():\n"
        "    return Response()\n"
    ),
    "tests/apps/inner/webapp.py": "def app():\n    pass\n",
}

PHP = {
    "src/Testing/Exceptions/InvalidArgumentException.php": (
        "<?php\nnamespace App\\Testing\\Exceptions;\n\nclass InvalidArgumentException {}\n"
    ),
    "src/Testing/Assert.php": (
        "<?php\nnamespace App\\Testing;\n\n"
        "use InvalidArgumentException;\n"
        "use App\\Models\\User;\n\n"
        "class Assert {\n"
        "    public function check() { User::find(); }\n"
        "}\n"
    ),
    "src/Models/User.php": (
        "<?php\nnamespace App\\Models;\n\nclass User {\n    public static function find() {}\n}\n"
    ),
    "src/Legacy/User.php": (
        "<?php\nnamespace App\\Legacy;\n\nclass User {\n    public static function find() {}\n}\n"
    ),
}

CSHARP = {
    "Api/GlobalUsings.cs": "global using System.Data;\nglobal using Core;\n",
    "Api/Program.cs": (
        "using Shop.Identity.Api.Data;\n\n"
        "namespace Shop.Identity.Api;\n\n"
        "public class Program { }\n"
    ),
    "Api/Data/Repo.cs": "namespace Shop.Identity.Api.Data;\n\npublic class Repo { }\n",
    "Core/Setup.cs": "namespace Core\n{\n    public class Setup { }\n}\n",
}

C = {
    "src/alloc.c": '#include "alloc.h"\n#include "sub/pool.h"\n\nvoid *grab(void) { return 0; }\n',
    "src/alloc.h": "void *grab(void);\n",
    "src/sub/pool.h": "int pool_size(void);\n",
    "etc/min.c": '#include "lua.h"\n\nint main(void) { return 0; }\n',
    "etc/lua.hpp": '#include "lua.h"\n\nnamespace lua { int call(); }\n',
    "lua/src/lua.h": "int lua_call(void);\n",
}

# A Cargo workspace of two crates: the application uses the core crate by its
# Cargo name, the standard library names a module the core crate also has,
# an outside crate names an item of the application, and a type alias of
# the application (no node) is named like an enum of the core crate.
RUST = {
    "Cargo.toml": '[workspace]\nmembers = ["core", "app"]\n',
    "core/Cargo.toml": '[package]\nname = "shop-core"\nversion = "0.1.0"\nedition = "2021"\n',
    "core/src/lib.rs": "pub mod collections;\npub mod model;\nmod error;\n\npub use error::Error;\n",
    "core/src/error.rs": "pub struct Error;\n",
    "core/src/collections.rs": "pub struct HashMap;\n",
    "core/src/model.rs": (
        "pub struct Item;\n\n"
        "impl Item {\n"
        "    pub fn new() -> Item {\n"
        "        Item\n"
        "    }\n"
        "}\n\n"
        "pub fn price() -> u32 {\n"
        "    1\n"
        "}\n\n"
        "pub enum Result {\n"
        "    Priced,\n"
        "}\n"
    ),
    "app/Cargo.toml": '[package]\nname = "app"\nversion = "0.1.0"\nedition = "2021"\n',
    "app/src/main.rs": (
        "mod handlers;\n"
        "mod legacy;\n"
        "mod util;\n\n"
        "use std::collections::HashMap;\n"
        "use other_crate::Thing;\n"
        "use shop_core::model::{self, Item};\n"
        "use shop_core::Error;\n\n"
        "fn main() {\n"
        "    let item = Item::new();\n"
        "    model::price();\n"
        "}\n"
    ),
    "app/src/legacy.rs": "pub struct Thing;\n",
    "app/src/util.rs": "pub type Result<T> = std::result::Result<T, ()>;\n\npub fn format_row() {}\n\npub fn log() {}\n",
    "app/src/handlers/mod.rs": (
        "use super::util::*;\n"
        "use crate::util::log as write_log;\n"
        "use crate::util::Result;\n\n"
        "pub fn serve() {\n"
        "    format_row();\n"
        "    write_log();\n"
        "}\n"
    ),
}

# Files outside any package: a service folder run as a script, and a test
# beside its helpers; each imports its siblings first. A package re-exports a
# function, which a test calls through the package's name.
PYTHON_SCRIPTS = {
    "src/recommendation/recommendation_server.py": (
        "import demo_pb2\n"
        "from metrics import init_metrics\n\n\n"
        "def serve():\n"
        "    init_metrics()\n"
        "    return demo_pb2.Request()\n"
    ),
    "src/recommendation/demo_pb2.py": "class Request:\n    pass\n",
    "src/recommendation/metrics.py": "def init_metrics():\n    pass\n",
    "src/pkg/__init__.py": "from .helpers import mk\n",
    "src/pkg/helpers.py": "def mk():\n    pass\n",
    "src/pkg/metrics.py": "def init_metrics():\n    pass\n",
    "tests/helpers.py": "def mk():\n    pass\n",
    "tests/test_core.py": (
        "from helpers import mk\n"
        "import pkg\n\n\n"
        "def test_mk():\n"
        "    mk()\n"
        "    pkg.mk()\n"
    ),
}

# A go.mod only below the root, whose module path has no dot; the same
# package path at the root is no package of that module.
GO_NESTED = {
    "services/shop/go.mod": "module shop\n\ngo 1.22\n",
    "services/shop/cmd/main.go": (
        "package main\n\n"
        'import (\n\t"fmt"\n\t"shop/internal/cart"\n)\n\n'
        "func main() {\n\tcart.Add()\n\tfmt.Println()\n}\n"
    ),
    "services/shop/internal/cart/cart.go": "package cart\n\nfunc Add() {}\n",
    "shop/internal/cart/cart.go": "package cart\n\nfunc Add() {}\n",
    "tools/gen.go": 'package tools\n\nimport "shop/internal/cart"\n\nfunc Gen() {\n\tcart.Add()\n}\n',
}

# A quoted module path with a comment after it.
GO_QUOTED = {
    "go.mod": 'module "example.com/m" // the module\n\ngo 1.22\n',
    "api/handler.go": (
        'package api\n\nimport "example.com/m/internal/diag"\n\nfunc Handle() {\n\tdiag.Report()\n}\n'
    ),
    "internal/diag/diag.go": "package diag\n\nfunc Report() {}\n",
}

# Every import form names its file by its string literal.
SOLIDITY = {
    "contracts/utils/Context.sol": "contract Context {}\n",
    "contracts/token/ERC20.sol": (
        'import {Context} from "../utils/Context.sol";\n'
        'import * as L from "./Lib.sol";\n'
        'import "./IERC20.sol" as I;\n'
        "import './Plain.sol';\n"
        'import "./Missing.sol";\n'
        "contract ERC20 is Context {}\n"
    ),
    "contracts/token/Lib.sol": "library Lib {}\n",
    "contracts/token/IERC20.sol": "interface IERC20 {}\n",
    "contracts/token/Plain.sol": "contract Plain {}\n",
}

# Modules from outside the repository ending like modules of it bind nothing;
# the repository's own module binds by its full name.
ELIXIR = {
    "mix.exs": "defmodule Phx.MixProject do\n  use Mix.Project\nend\n",
    "installer/lib/phx_new/project.ex": "defmodule Phx.New.Project do\nend\n",
    "lib/my_app/view.ex": (
        "defmodule MyApp.View do\n  use Phoenix.View\n  use Supervisor\n  alias MyApp.Helpers\nend\n"
    ),
    "lib/my_app/helpers.ex": "defmodule MyApp.Helpers do\nend\n",
    "lib/phoenix/endpoint/supervisor.ex": "defmodule Phoenix.Endpoint.Supervisor do\nend\n",
}

# An absolute include names a place on the building machine.
C_ABSOLUTE = {
    "src/a.c": '#include "/abs/x.h"\n#include "abs/y.h"\n\nint main(void) { return 0; }\n',
    "src/abs/x.h": "int x(void);\n",
    "src/abs/y.h": "int y(void);\n",
}

CASES = [
    (
        "go",
        GO,
        {("api::handler", "internal::diag::diag"), ("api::handler", "internal::trace::event")},
        {("api::handler::Handle", "internal::diag::diag::Report")},
    ),
    (
        "python",
        PYTHON,
        {
            ("src::webapp::__init__", "src::webapp::wrappers"),
            ("src::webapp::wrappers", "src::webapp::typing"),
            ("src::webapp::helpers", "src::webapp::wrappers"),
            ("tests::test_app", "src::webapp::__init__"),
            ("tests::test_app", "src::webapp::wrappers::Response"),
        },
        {
            ("src::webapp::helpers::redirect", "src::webapp::helpers::make"),
            ("src::webapp::helpers::make", "src::webapp::wrappers::Response"),
            ("tests::test_app::test_response", "src::webapp::wrappers::Response"),
        },
    ),
    (
        "php",
        PHP,
        {("src::Testing::Assert", "src::Models::User::User")},
        {("src::Testing::Assert::Assert::check", "src::Models::User::User::find")},
    ),
    ("csharp", CSHARP, {("Api::Program", "Shop::Identity::Api::Data"), ("Api::GlobalUsings", "Core")}, set()),
    (
        "c",
        C,
        {("src::alloc", "src::sub::pool"), ("etc::min", "lua::src::lua"), ("etc::lua", "lua::src::lua")},
        set(),
    ),
    (
        "rust",
        RUST,
        {
            ("core::src::lib", "core::src::error::Error"),
            ("app::src::main", "core::src::model"),
            ("app::src::main", "core::src::model::Item"),
            ("app::src::main", "core::src::error::Error"),
            ("app::src::handlers::mod", "app::src::util"),
            ("app::src::handlers::mod", "app::src::util::log"),
        },
        {
            ("app::src::main::main", "core::src::model::Item::new"),
            ("app::src::main::main", "core::src::model::price"),
            ("app::src::handlers::mod::serve", "app::src::util::format_row"),
            ("app::src::handlers::mod::serve", "app::src::util::log"),
        },
    ),
    (
        "python_scripts_and_module_calls",
        PYTHON_SCRIPTS,
        {
            ("src::recommendation::recommendation_server", "src::recommendation::demo_pb2"),
            ("src::recommendation::recommendation_server", "src::recommendation::metrics"),
            ("src::pkg::__init__", "src::pkg::helpers"),
            ("tests::test_core", "tests::helpers"),
            ("tests::test_core", "src::pkg::__init__"),
        },
        {
            ("src::recommendation::recommendation_server::serve", "src::recommendation::metrics::init_metrics"),
            ("src::recommendation::recommendation_server::serve", "src::recommendation::demo_pb2::Request"),
            ("tests::test_core::test_mk", "tests::helpers::mk"),
            ("tests::test_core::test_mk", "src::pkg::helpers::mk"),
        },
    ),
    (
        "go_nested_module",
        GO_NESTED,
        {("services::shop::cmd::main", "services::shop::internal::cart::cart")},
        {("services::shop::cmd::main::main", "services::shop::internal::cart::cart::Add")},
    ),
    (
        "go_quoted_module",
        GO_QUOTED,
        {("api::handler", "internal::diag::diag")},
        {("api::handler::Handle", "internal::diag::diag::Report")},
    ),
    (
        "solidity_import_forms",
        SOLIDITY,
        {
            ("contracts::token::ERC20", "contracts::utils::Context"),
            ("contracts::token::ERC20", "contracts::token::Lib"),
            ("contracts::token::ERC20", "contracts::token::IERC20"),
            ("contracts::token::ERC20", "contracts::token::Plain"),
        },
        set(),
    ),
    ("elixir_full_names", ELIXIR, {("lib::my_app::view", "lib::my_app::helpers::MyApp.Helpers")}, set()),
    ("c_absolute_include", C_ABSOLUTE, {("src::a", "src::abs::y")}, set()),
]


@pytest.mark.parametrize("files,imports,calls", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_imports_bind_to_what_they_name(tmp_path, monkeypatch, files, imports, calls):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, files)
    edges = edges_by_qname(tmp_path)
    assert {(a, b) for a, category, b in edges if category == CATEGORIES["IMPORTS"]} == imports
    assert {(a, b) for a, category, b in edges if category == CATEGORIES["CALLS"]} == calls
