// The graph of one repository and language group, and the merged result of a
// build that the Python graph object owns.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/parse_records.h"
#include "model/unlinked_calls.h"

namespace tarnwick {

// A name with its hash, for probing several name tables with one hashing.
struct HashedName {
    std::string_view text;
    std::size_t hash = 0;
};

inline HashedName hashed_name(std::string_view text) { return {text, std::hash<std::string_view>{}(text)}; }

// The hash of std::hash<std::string>, which also takes a view or a
// HashedName: a lookup needs no std::string, and a name looked up in several
// tables is hashed once. Not noexcept, so that the tables keep each entry's
// hash as they do with std::hash<std::string>.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    std::size_t operator()(const HashedName& name) const { return name.hash; }
};

struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const HashedName& a, std::string_view b) const { return a.text == b; }
    bool operator()(std::string_view a, const HashedName& b) const { return a == b.text; }
};

using NameIndex = std::unordered_map<std::string, NodeId, NameHash, NameEqual>;

// The names modules know through glob imports (Rust's `use m::*;`), looked
// up through the glob rather than copied into every importer: modules whose
// globs are the same share one table of what those globs offer. A name of a
// table stands in its module only where the module neither defines it nor
// binds it by an import of its own, and never for the module itself.
struct GlobImports {
    std::vector<NameIndex> tables;
    std::unordered_map<NodeId, std::size_t> table_of;  // module -> index in tables
    bool operator==(const GlobImports&) const = default;
};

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
    GlobImports glob_imports;                // kept only while linking
    RepoId repo = 0;
    bool operator==(const RepoGraph&) const = default;
};

struct MergedGraph {
    std::vector<RepoGraph> graphs;
    std::vector<Edge> cross_edges;
    bool operator==(const MergedGraph&) const = default;
};

}  // namespace tarnwick
