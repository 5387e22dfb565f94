// Parsing a Java snippet as src/shop/Api.java (module src::shop::Api).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "parsers/code/java/java_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::java_test {

using namespace parse_test;

inline constexpr std::string_view module_path = "src::shop::Api";
inline constexpr std::string_view rel_path = "src/shop/Api.java";

inline FileParse parse(std::string_view source, std::string_view path = rel_path,
                       std::string_view module = module_path) {
    auto result = parse_java(SharedText(source), path, module, kRepo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return {};
    return std::move(result).value();
}

}  // namespace tarnwick::java_test
