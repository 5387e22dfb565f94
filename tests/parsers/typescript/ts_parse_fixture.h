// Helpers for reading what the TypeScript-family parser made of a snippet.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/parse_records.h"
#include "parsers/code/typescript/typescript_parser.h"

namespace tarnwick::ts_test {

// Fixed repo, module and path for every snippet. id_of and member_id rebuild node ids from these
// values, and the path appears in POSITION cells.
inline constexpr RepoId test_repo = 77;
inline constexpr std::string_view test_module = "src::api::client";
inline constexpr std::string_view test_path = "src/api/client.ts";

// A failed parse records a test failure and returns an empty FileParse, so later node lookups find
// nothing.
inline FileParse parse_ts(std::string_view source) {
    auto result = parse_typescript(SharedText(source), test_path, test_module, test_repo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return {};
    return std::move(result).value();
}

inline NodeId id_of(NodeKind kind, std::string_view qname) {
    return code_node_id(test_repo, kind, qname);
}

// Id of a top-level declaration, qualified with the test module: for example 'handler' becomes
// 'src::api::client::handler'.
inline NodeId member_id(NodeKind kind, std::string_view name) {
    return id_of(kind, std::string(test_module) + "::" + std::string(name));
}

// Qualified names of the nodes of one kind, in node order.
inline std::vector<std::string> qnames_of_kind(const FileParse& parse, NodeKind kind) {
    std::vector<std::string> found;
    for (const Node& node : parse.nodes) {
        // Nodes without a kind entry are skipped. qnames.at throws if a node has a kind but no
        // qualified name.
        const auto kind_it = parse.nav.kinds.find(node.id);
        if (kind_it != parse.nav.kinds.end() && kind_it->second == kind)
            found.push_back(parse.nav.qnames.at(node.id));
    }
    return found;
}

// Returns null when no node has this id, so callers can ASSERT_NE before dereferencing.
inline const Node* find_node(const FileParse& parse, NodeId id) {
    const auto it = std::find_if(parse.nodes.begin(), parse.nodes.end(),
                                 [&](const Node& node) { return node.id == id; });
    return it == parse.nodes.end() ? nullptr : &*it;
}

// Returns the first cell of this kind, or nullopt when there is none. That cell's payload must be
// text, because the result of payload_text is dereferenced directly.
inline std::optional<std::string> cell_text(const Node& node, CellType kind) {
    for (const Cell& cell : node.cells)
        if (cell.kind == kind) return std::string(payload_text(cell.payload)->view());
    return std::nullopt;
}

// Keeps the parse's edge order, so tests can compare the result with an ordered list.
inline std::vector<Edge> edges_of_category(const FileParse& parse, EdgeCategory category) {
    std::vector<Edge> found;
    for (const Edge& edge : parse.edges)
        if (edge.category == category) found.push_back(edge);
    return found;
}

}  // namespace tarnwick::ts_test
