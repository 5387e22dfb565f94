// Helpers of the Ruby parser tests: parse a snippet under a path (module path
// from it: lib/util.rb gives lib::util) in repository 1.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parsers/code/ruby/ruby_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::ruby_test {

using namespace parse_test;

inline FileParse parse(std::string_view source, std::string_view rel_path = "lib/util.rb") {
    auto result = parse_ruby(SharedText(source), rel_path, module_path_of(rel_path), kRepo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return FileParse{};
    return std::move(result).value();
}

}  // namespace tarnwick::ruby_test
