// The working state of one Python parse: what the rules have produced so far
// and the per-file indexes that in-file call resolution and the data-access
// rule read. Created by parse_python and dropped when it returns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/endpoint.h"
#include "model/parse_records.h"
#include "model/pending_call.h"
#include "parsers/code/python/python_syntax.h"

namespace tarnwick {

// The fixed facts of the file being parsed.
struct PythonFile {
    SourceText source;
    std::string_view rel_path;
    std::string_view module_path;
    RepoId repo = 0;
    NodeId module_id = 0;
};

struct NodeNameKey {
    NodeId id = 0;
    std::string name;
    bool operator==(const NodeNameKey&) const = default;
};

struct NodeNameKeyHash {
    std::size_t operator()(const NodeNameKey& key) const {
        return std::hash<NodeId>{}(key.id) * 31u ^ std::hash<std::string>{}(key.name);
    }
};

struct PythonFileState {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<ImportStmt> imports;
    std::vector<PendingCall> pending_calls;
    std::vector<UnresolvedRef> unresolved;
    CodeNav nav;
    std::unordered_set<NodeId> properties;
    // In every index a later insertion under an existing key replaces the
    // value: of two classes with one name, the later one is found.
    std::unordered_map<std::string, NodeId> top_level_functions;
    std::unordered_map<std::string, NodeId> classes_by_name;
    std::unordered_map<NodeNameKey, NodeId, NodeNameKeyHash> methods_by_class;
    std::unordered_map<NodeId, std::vector<std::string>> class_bases;
    std::unordered_map<NodeId, std::unordered_set<std::string>> class_attribute_names;
    std::unordered_set<NodeId> emitted_endpoints;
    std::unordered_map<std::string, NodeId> table_entities;
    std::unordered_set<std::pair<NodeId, NodeId>, NodePairHash> data_access_pairs;
};

// Pushes a node and registers it in the navigation maps.
void push_python_node(PythonFileState& state, Node node, std::string_view name,
                      std::string_view qname, NodeKind kind, std::optional<NodeId> parent);

// Pushes an UnresolvedRef with a Bare qualifier from a node of this file.
void push_bare_ref(PythonFileState& state, const PythonFile& file, NodeId from,
                   std::string_view name, EdgeCategory category);

}  // namespace tarnwick
