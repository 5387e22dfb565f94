// Helpers shared by the Python parser tests: parse a snippet as main.py of
// module "main" in repository 1 and look up what came out.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "model/parse_records.h"
#include "parsers/code/python/python_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::python_test {

using namespace parse_test;

inline FileParse parse(std::string_view source, std::string_view module_path = "main") {
    return parsed_or_empty(parse_python(SharedText(source), "main.py", module_path, kRepo));
}

}  // namespace tarnwick::python_test
