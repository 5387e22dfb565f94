// What the Python rules share while one file is parsed: the inputs with the
// MODULE scope, and the FileParse being built with the per-file indexes that
// in-file call resolution and the data-access rule read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/pending_call.h"
#include "parsers/code/frame/file_calls.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/python/python_syntax.h"

namespace tarnwick {

// Hashes a name the same as a string or a view of one, so a set of names
// is asked about a name in the file's text without copying it first.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

struct PythonFile {
    const ParseInput& input;
    Scope module;
};

struct PythonState {
    FileParse& parse;
    std::vector<PendingCall> pending_calls;
    FileCallTargets targets;
    std::unordered_map<NodeId, NameSet> class_attribute_names;
    EndpointSet endpoints;
    // Class name -> DATA_ENTITY of its __tablename__; a later class wins.
    std::unordered_map<std::string, NodeId> table_entities;
    // (calling node, data entity) pairs already linked in this file.
    std::unordered_set<std::pair<NodeId, NodeId>, NodePairHash> data_access_pairs;
    // Lets the body walks pass over subtrees that hold nothing they want.
    BodyMarks body_marks;
    // The POSITION payload every ATTRIBUTE node of the file shares, made at
    // the first attribute.
    SharedText attribute_position{};
};

}  // namespace tarnwick
