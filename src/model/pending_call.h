// A call met while walking one file's function and method bodies, kept until
// the file's own functions and methods are known: the parser resolves what it
// can inside the file and hands the rest to the linker as (caller, qualifier).
#pragma once

#include <optional>

#include "model/parse_records.h"

namespace tarnwick {

struct PendingCall {
    // The CLASS whose method body the call stands in; absent for calls in
    // functions and at module level.
    std::optional<NodeId> calling_class;
    CallQualifier qualifier;
    // The calling FUNCTION, METHOD or MODULE node.
    NodeId caller = 0;
    bool operator==(const PendingCall&) const = default;
};

}  // namespace tarnwick
