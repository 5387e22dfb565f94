"""Whole builds of one small repository per language whose imports name
both the repository's own code and code from outside it: standard-library
and outside packages named like repository files, a global class named like
a repository class, a framework namespace ending like a repository one, a
file's own header, a header of another extension, a standard-library path
and an outside crate beside a Cargo workspace. Each import must bind to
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
]


@pytest.mark.parametrize("files,imports,calls", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_imports_bind_to_what_they_name(tmp_path, monkeypatch, files, imports, calls):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, files)
    edges = edges_by_qname(tmp_path)
    assert {(a, b) for a, category, b in edges if category == CATEGORIES["IMPORTS"]} == imports
    assert {(a, b) for a, category, b in edges if category == CATEGORIES["CALLS"]} == calls
