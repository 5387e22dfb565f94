// Small hand-made per-file parses for the merge and linker tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "code-domain/parse_records.h"

namespace tarnwick::fixtures {

// Every fixture id is derived from this one repo, so ids from define and from id_of agree.
inline constexpr RepoId kRepo = 7;

// The id depends only on repo, kind and qualified name, so a test can recompute the id of a node
// defined elsewhere.
inline NodeId id_of(NodeKind kind, std::string_view qname) {
    return code_node_id(kRepo, kind, qname);
}

inline std::string last_segment(std::string_view qname) {
    const std::size_t at = qname.rfind("::");
    // Example: "pkg::mod::Foo" gives "Foo", since at + 2 skips both colons; a name without "::"
    // comes back whole.
    return std::string(at == std::string_view::npos ? qname : qname.substr(at + 2));
}

// Pushes a node and registers it, short-named after the last "::" segment of
// its qualified name unless a name is given.
inline NodeId define(FileParse& parse, NodeKind kind, std::string_view qname,
                     std::optional<NodeId> parent = std::nullopt,
                     std::optional<std::string> name = std::nullopt) {
    const NodeId id = id_of(kind, qname);
    // Each fixture node is pushed with Strong confidence.
    parse.nodes.push_back(Node{id, kRepo, Confidence::Strong, {}});
    // The nav registration carries the parent, if given, so tests can see the tree as well as the
    // flat node list.
    add_node(parse.nav, id, name ? *name : last_segment(qname), qname, kind, parent);
    return id;
}

inline NodeId module(FileParse& parse, std::string_view qname) {
    // Modules are defined with no parent and their last segment as short name.
    return define(parse, node_kind::MODULE, qname);
}

inline ImportStmt module_import(std::string from, std::string path,
                                std::optional<std::string> alias = std::nullopt) {
    return ImportStmt{std::move(from), ModuleImport{std::move(path), std::move(alias)}};
}

inline ImportStmt symbol_import(std::string from, std::string module, std::string name,
                                std::optional<std::string> alias = std::nullopt,
                                std::uint32_t level = 0) {
    return ImportStmt{std::move(from),
                      SymbolImport{std::move(module), std::move(name), std::move(alias), level}};
}

inline Edge strong(NodeId from, NodeId to, EdgeCategory category) {
    // Edges built here are Strong, like the nodes from define.
    return Edge{from, to, category, Confidence::Strong};
}

}  // namespace tarnwick::fixtures
