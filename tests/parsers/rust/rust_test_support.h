// Helpers of the Rust parser tests: parse a snippet as src/db.rs (module
// src::db) in repository 1.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "parsers/code/rust/rust_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::rust_test {

using namespace parse_test;

inline FileParse parse(std::string_view source) {
    auto result = parse_rust(SharedText(source), "src/db.rs", "src::db", kRepo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return FileParse{};
    return std::move(result).value();
}

}  // namespace tarnwick::rust_test
