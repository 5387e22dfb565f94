// The working state of one TypeScript-family parse: the lists that become the
// file's FileParse, the calls met by the walk (resolved or handed on after it)
// and the file's own functions and methods by name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "model/parse_records.h"
#include "model/pending_call.h"
#include "parsers/code/node_builders.h"

namespace tarnwick::typescript {

// One detected HTTP-client call, turned into an ENDPOINT node after the walk
// once the file's imports are known.
struct PendingHttpCall {
    std::string method;  // upper case
    std::string url;     // as written in the call, not reduced to a path
    std::string file;
    std::optional<std::string> receiver;  // the identifier the verb was called on
    NodeId caller = 0;
    std::uint64_t line = 0;  // 1-based
    std::uint64_t col = 0;   // 1-based, in bytes
    Confidence confidence = Confidence::Strong;
};

struct MethodKey {
    NodeId class_id = 0;
    std::string name;
    bool operator==(const MethodKey&) const = default;
};

struct MethodKeyHash {
    std::size_t operator()(const MethodKey& key) const {
        return std::hash<NodeId>{}(key.class_id) ^ (std::hash<std::string>{}(key.name) * 31u);
    }
};

// A base type written in a class heritage: the weak edge made for it (by its
// index in the edges) and the name it was made from.
struct HeritageBase {
    std::size_t edge = 0;
    std::string name;
};

struct Acc {
    RepoId repo = 0;
    std::string_view source;       // the text the tree was parsed from
    SharedText shared_source;      // the same bytes: CODE cells are slices of it
    SiblingIndex siblings;         // the tree's, for the documentation lookups
    std::string_view module_path;  // qualified name of the file's MODULE node
    NodeId module_id = 0;
    TSNode root{};
    // Whether the root itself carries an injection decorator (only in broken
    // code); kept so that a top-level class need not scan every statement.
    bool root_has_di_decorator = false;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<ImportStmt> imports;
    std::vector<UnresolvedRef> unresolved;
    std::vector<HeritageBase> heritage;
    std::vector<PendingCall> pending_calls;
    std::vector<PendingHttpCall> http_calls;
    std::string rel_path;
    // Top-level functions of the file by short name; a later one wins.
    std::unordered_map<std::string, NodeId> function_ids;
    // Methods by (class, name); a later one wins.
    std::unordered_map<MethodKey, NodeId, MethodKeyHash> method_ids;
    CodeNav nav;
};

}  // namespace tarnwick::typescript
