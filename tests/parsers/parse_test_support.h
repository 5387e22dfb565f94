// Lookups shared by the parser tests: what a FileParse holds, by kind,
// qualified name and category, written as short texts that tables compare.
// Every test parses in repository 1.
#pragma once

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/parse_records.h"
#include "model/vocabulary.h"
#include "parsers/code/syntax_tree.h"

namespace tarnwick::parse_test {

inline constexpr RepoId kRepo = 1;

// The FileParse of a parser entry's result; a failed test and an empty
// FileParse when the entry gave an error.
inline FileParse parsed_or_empty(Result<FileParse, ParseError> result) {
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return FileParse{};
    return std::move(result).value();
}

// The module path the engine gives a file: the path without its last
// extension, every '/' as "::" (lib/util.rb gives lib::util).
// A text and its syntax tree, whose nodes point into the text.
struct ParsedText {
    std::string text;
    SyntaxTree tree;
    TSNode root() const { return ts_tree_root_node(tree.get()); }
};

inline ParsedText parse_text(const TSLanguage* language, std::string text) {
    ParsedText parsed{std::move(text), nullptr};
    auto tree = parse_syntax_tree(language, parsed.text);
    EXPECT_TRUE(tree.ok());
    if (tree.ok()) parsed.tree = std::move(tree).value();
    return parsed;
}

// Every node's kind and byte range in document order: two parses that give
// the same text compare equal.
inline std::string tree_shape(TSNode root) {
    std::string shape;
    std::vector<TSNode> stack{root};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        shape.append(ts_node_type(node)).append(" ").append(std::to_string(ts_node_start_byte(node)));
        shape.append("-").append(std::to_string(ts_node_end_byte(node))).append(";");
        for (std::uint32_t i = ts_node_child_count(node); i > 0; --i) stack.push_back(ts_node_child(node, i - 1));
    }
    return shape;
}

inline std::string module_path_of(std::string_view rel_path) {
    std::string path(rel_path.substr(0, rel_path.rfind('.')));
    std::string out;
    for (const char c : path) out += c == '/' ? std::string("::") : std::string(1, c);
    return out;
}

inline NodeId id_of(NodeKind kind, std::string_view qname) { return code_node_id(kRepo, kind, qname); }

inline std::string qname_of(const FileParse& parse, NodeId id) {
    const auto hit = parse.nav.qnames.find(id);
    if (hit != parse.nav.qnames.end()) return hit->second;
    std::string unknown = "?";
    unknown += std::to_string(id);
    return unknown;
}

// Qualified names of the nodes of one kind, in node order.
inline std::vector<std::string> qnames_of_kind(const FileParse& parse, NodeKind kind) {
    std::vector<std::string> out;
    for (const Node& node : parse.nodes) {
        if (parse.nav.kinds.at(node.id) == kind) out.push_back(parse.nav.qnames.at(node.id));
    }
    return out;
}

// Every node as "KIND qname", in node order.
inline std::vector<std::string> nodes_of(const FileParse& parse) {
    std::vector<std::string> out;
    for (const Node& node : parse.nodes) {
        out.push_back(std::string(node_kind_name(parse.nav.kinds.at(node.id))) + " " + qname_of(parse, node.id));
    }
    return out;
}

inline const Node* find_node(const FileParse& parse, NodeKind kind, std::string_view qname) {
    const NodeId id = id_of(kind, qname);
    for (const Node& node : parse.nodes) {
        if (node.id == id) return &node;
    }
    return nullptr;
}

inline std::optional<std::string> cell_text(const Node& node, CellType type) {
    for (const Cell& cell : node.cells) {
        if (cell.kind == type) return std::string(payload_text(cell.payload)->view());
    }
    return std::nullopt;
}

// Edges of one category as "from -> to" qualified names, in edge order.
inline std::vector<std::string> edges_of(const FileParse& parse, EdgeCategory category) {
    std::vector<std::string> out;
    for (const Edge& edge : parse.edges) {
        if (edge.category == category) out.push_back(qname_of(parse, edge.from) + " -> " + qname_of(parse, edge.to));
    }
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
inline std::vector<std::string> refs_of(const FileParse& parse, EdgeCategory category) {
    std::vector<std::string> out;
    for (const UnresolvedRef& ref : parse.unresolved) {
        if (ref.category == category) out.push_back(qname_of(parse, ref.from) + " -> " + qualifier_text(ref.qualifier));
    }
    return out;
}

// The calls left for the linker as "caller -> qualifier".
inline std::vector<std::string> calls_of(const FileParse& parse) {
    std::vector<std::string> out;
    for (const auto& [caller, qualifier] : parse.calls) out.push_back(qname_of(parse, caller) + " -> " + qualifier_text(qualifier));
    return out;
}

using Strings = std::vector<std::string>;

inline std::string import_text(const ImportStmt& import) {
    if (const auto* module = std::get_if<ModuleImport>(&import.target))
        return import.from_module + ": Module(" + module->path + ")";
    const auto& symbol = std::get<SymbolImport>(import.target);
    return import.from_module + ": Symbol(" + symbol.module + "," + symbol.name + "," + std::to_string(symbol.level) + ")";
}

// The imports as "from_module: Module(path)" or "from_module: Symbol(module,name,level)".
inline Strings imports_of(const FileParse& parse) {
    Strings out;
    for (const ImportStmt& import : parse.imports) out.push_back(import_text(import));
    return out;
}

}  // namespace tarnwick::parse_test
