#include "parsers/code/rust/rust_imports.h"

#include <gtest/gtest.h>

#include "model/imports_cell.h"
#include "rust_test_support.h"

namespace tarnwick::rust_test {
namespace {

ImportStmt symbol(std::string module, std::string name, std::optional<std::string> alias = std::nullopt,
                  std::uint32_t level = 0) {
    return ImportStmt{"src::db", SymbolImport{std::move(module), std::move(name), std::move(alias), level}};
}

ImportStmt module(std::string path) { return ImportStmt{"src::db", ModuleImport{std::move(path), std::nullopt}}; }

TEST(RustImports, UseDeclarations) {
    const std::vector<std::pair<std::string, std::vector<ImportStmt>>> cases = {
        {"use crate::models::User;", {symbol("models", "User")}},
        {"use crate::models::User as U;", {symbol("models", "User", "U")}},
        {"use crate::models::{User, Post as P, self};", {symbol("models", "User"), symbol("models", "Post", "P")}},
        {"use crate::{a, b};", {symbol("", "a"), symbol("", "b")}},
        {"use crate::models::{\n    User,\n    Post,\n};", {symbol("models", "User"), symbol("models", "Post")}},
        {"use crate::config;", {module("config")}},
        {"use crate::config as cfg;", {module("config as cfg")}},
        {"use crate::a::b::C;", {symbol("a::b", "C")}},
        {"use crate::crate::x::Y;", {symbol("x", "Y")}},
        // Nested groups are read as names, not interpreted.
        {"use crate::a::{b::{C, D}, E};", {symbol("a", "b::{C"), symbol("a", "D}"), symbol("a", "E")}},
        {"use super::handlers::list;", {symbol("super::handlers", "list", std::nullopt, 1)}},
        {"use super::super::x::Y;", {symbol("super::x", "Y", std::nullopt, 1)}},
        {"use super::util;", {module("super::util")}},
        {"use super::a::B as C;", {symbol("super::a", "B as C", std::nullopt, 1)}},
        {"use std::io;", {}},
        {"use other_crate::Thing;", {}},
        {"use self::inner::X;", {}},
        {"pub use crate::a::B;", {}},
        {"pub(crate) use crate::a::B;", {}},
        {"use ::std::x;", {}},
        {"use a;", {}},
    };
    for (const auto& [text, imports] : cases) EXPECT_EQ(rust_use_imports(text, "src::db"), imports) << text;
}

ImportStmt path(std::string text, std::optional<std::string> alias = std::nullopt) {
    return ImportStmt{"src::db", PathImport{std::move(text), std::move(alias)}};
}

TEST(RustImports, RootUseDeclarationsOnly) {
    const FileParse parse = rust_test::parse(
        "use crate::models::User;\n"
        "mod inner { use crate::hidden::X; }\n"
        "fn f() { use crate::local::Y; }\n"
        "use super::util;\n");
    EXPECT_EQ(parse.imports, (std::vector<ImportStmt>{symbol("models", "User"), path("crate::models::User"),
                                                      module("super::util"), path("super::util")}));
}

std::vector<ImportStmt> whole_paths(std::string_view source) {
    std::vector<ImportStmt> paths;
    for (const ImportStmt& import : rust_test::parse(source).imports)
        if (std::holds_alternative<PathImport>(import.target)) paths.push_back(import);
    return paths;
}

// Every leaf of a declaration is one whole path, its groups' prefixes in
// front of it; the legacy records above stay as they were.
TEST(RustImports, WholePathPerLeaf) {
    const std::vector<std::pair<std::string, std::vector<ImportStmt>>> cases = {
        {"use std::collections::HashMap;", {path("std::collections::HashMap")}},
        {"use crate::a::b::C as D;", {path("crate::a::b::C", "D")}},
        {"use super::super::x::Y;", {path("super::super::x::Y")}},
        {"use self::inner::X;", {path("self::inner::X")}},
        {"pub(crate) use tokio::sync;", {path("tokio::sync")}},
        {"use ::serde::de;", {path("::serde::de")}},
        {"use a::B as _;", {path("a::B", "_")}},
        {"use crate::a::*;", {path("crate::a::*")}},
        {"use *;", {path("*")}},
        {"use r#type::q;", {path("type::q")}},
        {"use a::{b, c::{D as E, self}, *};",
         {path("a::b"), path("a::c::D", "E"), path("a::c"), path("a::*")}},
        {"use a::{self as m};", {path("a", "m")}},
        {"use {x, y::z};", {path("x"), path("y::z")}},
        {"use ::{p, q};", {path("::p"), path("::q")}},
        {"use a::{\n    // the reader\n    b, /* and */ c,\n};", {path("a::b"), path("a::c")}},
        {"use crate :: a :: B;", {path("crate::a::B")}},
    };
    for (const auto& [text, paths] : cases) EXPECT_EQ(whole_paths(text), paths) << text;
}

// A path or group prefix past the bound is left out whole, however deep the
// groups nest; the leaves beside it stay.
TEST(RustImports, OverlongPathsAreLeftOut) {
    const std::string long_name(max_use_path_bytes, 'a');
    EXPECT_EQ(whole_paths("use " + long_name + "::{b, c};"), std::vector<ImportStmt>{});
    EXPECT_EQ(whole_paths("use x::{" + long_name + ", y};"), (std::vector<ImportStmt>{path("x::y")}));
    std::string nested = "use ";
    for (int depth = 0; depth < 200; ++depth) nested += "m::{";
    nested += "z";
    for (int depth = 0; depth < 200; ++depth) nested += "}";
    const std::vector<ImportStmt> deep = whole_paths(nested + ";");
    EXPECT_TRUE(deep.empty());
}

// The whole paths feed the linker only: a file's imports cell is what its
// module and symbol records give, whatever crates its paths name.
TEST(RustImports, WholePathsLeaveTheImportsCellAsItWas) {
    FileParse parse = rust_test::parse(
        "use crate::models::User;\n"
        "use crate::{a, b};\n"
        "use tokio::sync::Mutex;\n"
        "use serde::{Deserialize, Serialize};\n"
        "use self::inner::X;\n"
        "use super::util;\n");
    FileParse records_only = parse;
    std::erase_if(records_only.imports,
                  [](const ImportStmt& import) { return std::holds_alternative<PathImport>(import.target); });
    ASSERT_LT(records_only.imports.size(), parse.imports.size());
    attach_imports_cell(parse, "rust");
    attach_imports_cell(records_only, "rust");
    ASSERT_FALSE(parse.nodes.empty());
    EXPECT_EQ(parse.nodes.front().cells.back(), records_only.nodes.front().cells.back());
    EXPECT_EQ(parse.nodes.front().cells.back().kind, cell_type::IMPORTS);
}

}  // namespace
}  // namespace tarnwick::rust_test
