// The graph of one repository and language group, and the merged result of a
// build that the Python graph object owns.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/parse_records.h"
#include "model/unlinked_calls.h"

namespace tarnwick {

using NameIndex = std::unordered_map<std::string, NodeId>;

struct RepoGraph {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    UnlinkedCalls unresolved_calls;
    std::vector<UnresolvedRef> unresolved_refs;
    CodeNav nav;
    std::unordered_map<std::string, NodeId> module_index;
    std::unordered_map<NodeId, NameIndex> module_members;
    std::unordered_map<NodeId, NameIndex> class_methods;
    std::unordered_map<NodeId, NameIndex> imported_names;
    std::unordered_set<NodeId> properties;  // kept only while building
    RepoId repo = 0;
    bool operator==(const RepoGraph&) const = default;
};

struct MergedGraph {
    std::vector<RepoGraph> graphs;
    std::vector<Edge> cross_edges;
    bool operator==(const MergedGraph&) const = default;
};

}  // namespace tarnwick
