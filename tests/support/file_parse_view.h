// Reading a FileParse in tests: qualified names of nodes, edges, references
// and calls as short texts, so expectations can be written as tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "code-domain/parse_records.h"

namespace tarnwick::testing_support {

using Strings = std::vector<std::string>;

inline std::string qname_of(const FileParse& parse, NodeId id) {
    const auto hit = parse.nav.qnames.find(id);
    if (hit != parse.nav.qnames.end()) return hit->second;
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "?" + string.
    std::string unknown = "?";
    unknown += std::to_string(id);
    return unknown;
}

// Qualified names of the nodes of one kind, in node order (repeats kept).
inline Strings qnames_of_kind(const FileParse& parse, NodeKind kind) {
    Strings out;
    for (const Node& node : parse.nodes) {
        const auto hit = parse.nav.kinds.find(node.id);
        if (hit != parse.nav.kinds.end() && hit->second == kind) out.push_back(qname_of(parse, node.id));
    }
    return out;
}

inline const Node* find_node(const FileParse& parse, NodeId id) {
    for (const Node& node : parse.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

inline std::optional<std::string> cell_text(const Node& node, CellType type) {
    for (const Cell& cell : node.cells)
        if (cell.kind == type) return *payload_text(cell.payload);
    return std::nullopt;
}

// Edges of one category as "from -> to" qualified names, in edge order.
inline Strings edges_of(const FileParse& parse, EdgeCategory category) {
    Strings out;
    for (const Edge& edge : parse.edges)
        if (edge.category == category) out.push_back(qname_of(parse, edge.from) + " -> " + qname_of(parse, edge.to));
    return out;
}

inline std::string qualifier_text(const CallQualifier& qualifier) {
    return std::visit(
        [](const auto& q) -> std::string {
            using Q = std::decay_t<decltype(q)>;
            if constexpr (std::is_same_v<Q, BareCall>) return "Bare(" + q.name + ")";
            if constexpr (std::is_same_v<Q, SelfMethodCall>) return "Self(" + q.name + ")";
            if constexpr (std::is_same_v<Q, SuperMethodCall>) return "Super(" + q.name + ")";
            if constexpr (std::is_same_v<Q, AttributeCall>) return "Attr(" + q.base + "," + q.name + ")";
            if constexpr (std::is_same_v<Q, ComplexReceiverCall>) return "Complex(" + q.receiver + "," + q.name + ")";
        },
        qualifier);
}

// Unresolved references of one category as "from -> qualifier".
inline Strings refs_of(const FileParse& parse, EdgeCategory category) {
    Strings out;
    for (const UnresolvedRef& ref : parse.unresolved)
        if (ref.category == category) out.push_back(qname_of(parse, ref.from) + " -> " + qualifier_text(ref.qualifier));
    return out;
}

// The calls left for the linker as "caller -> qualifier", in call order.
inline Strings calls_of(const FileParse& parse) {
    Strings out;
    for (const auto& [caller, qualifier] : parse.calls) out.push_back(qname_of(parse, caller) + " -> " + qualifier_text(qualifier));
    return out;
}

}  // namespace tarnwick::testing_support
