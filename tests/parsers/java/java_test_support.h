// Parsing a Java snippet as src/shop/Api.java (module src::shop::Api) of
// repository 5.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "parsers/code/java/java_parser.h"
#include "support/file_parse_view.h"

namespace tarnwick::java_test {

using namespace testing_support;

inline constexpr RepoId repo = 5;
inline constexpr std::string_view module_path = "src::shop::Api";
inline constexpr std::string_view rel_path = "src/shop/Api.java";

inline FileParse parse(std::string_view source, std::string_view path = rel_path,
                       std::string_view module = module_path) {
    auto result = parse_java(source, path, module, repo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return {};
    return std::move(result).value();
}

inline NodeId id_of(NodeKind kind, std::string_view qname) { return code_node_id(repo, kind, qname); }

}  // namespace tarnwick::java_test
