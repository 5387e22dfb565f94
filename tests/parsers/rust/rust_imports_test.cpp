#include "parsers/code/rust/rust_imports.h"

#include <gtest/gtest.h>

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

TEST(RustImports, RootUseDeclarationsOnly) {
    const FileParse parse = rust_test::parse(
        "use crate::models::User;\n"
        "mod inner { use crate::hidden::X; }\n"
        "fn f() { use crate::local::Y; }\n"
        "use super::util;\n");
    EXPECT_EQ(parse.imports, (std::vector<ImportStmt>{symbol("models", "User"), module("super::util")}));
}

}  // namespace
}  // namespace tarnwick::rust_test
