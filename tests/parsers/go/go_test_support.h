// Helpers shared by the Go parser tests: parse a snippet as pkg/server.go of
// module pkg::server in repository 1 and look up what came out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/parse_records.h"
#include "parsers/code/go/go_parser.h"

namespace tarnwick::go_test {

inline constexpr RepoId kRepo = 1;
inline constexpr std::string_view kModule = "pkg::server";

inline FileParse parse(std::string_view source, std::string_view go_module = "",
                       std::string_view module_path = kModule) {
    auto result = parse_go(SharedText(source), "pkg/server.go", module_path, go_module, kRepo);
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return FileParse{};
    return std::move(result).value();
}

inline NodeId id_of(NodeKind kind, std::string_view qname) { return code_node_id(kRepo, kind, qname); }

inline NodeId module_id() { return id_of(node_kind::MODULE, kModule); }

// Qualified names of the nodes of one kind, in node order.
inline std::vector<std::string> qnames_of_kind(const FileParse& parse, NodeKind kind) {
    std::vector<std::string> out;
    for (const Node& node : parse.nodes) {
        const auto hit = parse.nav.kinds.find(node.id);
        if (hit != parse.nav.kinds.end() && hit->second == kind) out.push_back(parse.nav.qnames.at(node.id));
    }
    return out;
}

inline std::vector<CallQualifier> qualifiers(const FileParse& parse) {
    std::vector<CallQualifier> out;
    for (const auto& call : parse.calls) out.push_back(call.second);
    return out;
}

// The Json payloads of the ROUTE_METHOD cells of one route id, in node order.
inline std::vector<std::string> route_payloads(const FileParse& parse, NodeId route) {
    std::vector<std::string> out;
    for (const Node& node : parse.nodes) {
        if (node.id != route) continue;
        for (const Cell& cell : node.cells)
            if (cell.kind == cell_type::ROUTE_METHOD) out.emplace_back(payload_text(cell.payload)->view());
    }
    return out;
}

inline std::size_t count_nodes(const FileParse& parse, NodeId id) {
    std::size_t n = 0;
    for (const Node& node : parse.nodes) n += node.id == id;
    return n;
}

inline std::size_t count_edges(const FileParse& parse, NodeId from, NodeId to, EdgeCategory category) {
    std::size_t n = 0;
    for (const Edge& edge : parse.edges) n += edge.from == from && edge.to == to && edge.category == category;
    return n;
}

}  // namespace tarnwick::go_test
