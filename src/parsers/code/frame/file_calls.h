// Calls a parser settles inside its own file. The walk keeps every call it
// meets as a PendingCall; once the file's functions, methods and classes are
// known, a call naming one of them becomes a CALLS edge and the rest go to
// the linker.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/parse_records.h"
#include "model/pending_call.h"

namespace tarnwick {

// A method by its class and short name.
struct MethodKey {
    NodeId class_id = 0;
    std::string name;
    bool operator==(const MethodKey&) const = default;
};

struct MethodKeyHash {
    std::size_t operator()(const MethodKey& key) const {
        return std::hash<NodeId>{}(key.class_id) * 31u ^ std::hash<std::string>{}(key.name);
    }
};

// The file's own call targets. In every index a later definition under an
// existing key replaces the earlier one: of two functions with one name, the
// later one is called.
struct FileCallTargets {
    std::unordered_map<std::string, NodeId> functions;  // top-level functions by short name
    std::unordered_map<MethodKey, NodeId, MethodKeyHash> methods;
    // For super calls: classes by short name and the base names each class
    // writes, in source order.
    std::unordered_map<std::string, NodeId> classes;
    std::unordered_map<NodeId, std::vector<std::string>> class_bases;
};

// Settles the pending calls in the order met: a bare call names a top-level
// function, a self call a method of the calling class, a super call a method
// of the first written base that is another class of this file and has one. Each
// settled call appends a Strong CALLS edge to the parse's edges, every other
// call is appended to its calls. The pending list is left empty.
void resolve_file_calls(std::vector<PendingCall>& pending, const FileCallTargets& targets, FileParse& parse);

}  // namespace tarnwick
