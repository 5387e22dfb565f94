// Helpers shared by the Python parser tests: parse a snippet as main.py of
// module "main" in repository 1 and look up what came out.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "code-domain/parse_records.h"
#include "parsers/code/python/python_parser.h"
#include "support/file_parse_view.h"

namespace tarnwick::python_test {

inline constexpr RepoId kRepo = 1;

inline FileParse parse(std::string_view source, std::string_view module_path = "main") {
    auto result = parse_python(source, "main.py", module_path, kRepo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return FileParse{};
    return std::move(result).value();
}

inline NodeId id_of(NodeKind kind, std::string_view qname) { return code_node_id(kRepo, kind, qname); }

inline const Node* find_node(const FileParse& parse, NodeKind kind, std::string_view qname) {
    const NodeId id = id_of(kind, qname);
    for (const Node& node : parse.nodes) {
        if (node.id == id) return &node;
    }
    return nullptr;
}

using namespace testing_support;

}  // namespace tarnwick::python_test
