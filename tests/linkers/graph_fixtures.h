// Small hand-made per-file parses for the merge and linker tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/parse_records.h"

namespace tarnwick::fixtures {

inline constexpr RepoId kRepo = 7;

inline NodeId id_of(NodeKind kind, std::string_view qname) {
    return code_node_id(kRepo, kind, qname);
}

inline std::string last_segment(std::string_view qname) {
    const std::size_t at = qname.rfind("::");
    return std::string(at == std::string_view::npos ? qname : qname.substr(at + 2));
}

// Pushes a node and registers it, short-named after the last "::" segment of
// its qualified name unless a name is given.
inline NodeId define(FileParse& parse, NodeKind kind, std::string_view qname,
                     std::optional<NodeId> parent = std::nullopt,
                     std::optional<std::string> name = std::nullopt) {
    const NodeId id = id_of(kind, qname);
    parse.nodes.push_back(Node{id, kRepo, Confidence::Strong, {}});
    add_node(parse.nav, id, name ? *name : last_segment(qname), qname, kind, parent);
    return id;
}

inline NodeId module(FileParse& parse, std::string_view qname) {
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
    return Edge{from, to, category, Confidence::Strong};
}

}  // namespace tarnwick::fixtures

namespace tarnwick::fixtures {

// A language group built from qualified names: every module is one file;
// each member is a FUNCTION child of the module its qualified name lies in
// (the name without its last "::" segment).
struct Group {
    std::vector<FileParse> parses;
    std::unordered_map<std::string, NodeId> ids;
    std::unordered_map<std::string, std::size_t> file_of_module;

    NodeId file(const std::string& qname, NodeKind kind = node_kind::MODULE) {
        file_of_module[qname] = parses.size();
        parses.emplace_back();
        return ids[qname] = define(parses.back(), kind, qname);
    }

    NodeId add(const std::string& qname, NodeKind kind, const std::string& parent) {
        return ids[qname] = define(parses.back(), kind, qname, ids.at(parent));
    }

    NodeId member(const std::string& qname, NodeKind kind = node_kind::FUNCTION) {
        const std::string parent = qname.substr(0, qname.rfind("::"));
        FileParse& parse = parses.at(file_of_module.at(parent));
        return ids[qname] = define(parse, kind, qname, ids.at(parent));
    }

    NodeId id(const std::string& qname) const { return ids.at(qname); }
};

}  // namespace tarnwick::fixtures
