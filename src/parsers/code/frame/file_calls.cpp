/*
 * Settles one file's pending calls against that file's own definitions. For each call, file_target
 * picks a lookup by the qualifier's kind. A bare call is looked up among top-level functions. Self
 * and super calls are looked up through the calling class's MethodKey, and a super call first goes
 * through the base names that class writes. A call that finds a target becomes a Strong CALLS
 * edge. Any other call has its qualifier moved into the parse's calls, and the pending list is
 * cleared at the end.
 */
#include "parsers/code/frame/file_calls.h"

#include <optional>
#include <utility>
#include <variant>

namespace tarnwick {
namespace {

std::optional<NodeId> method_of(const FileCallTargets& targets, NodeId class_id, const std::string& name) {
    const auto hit = targets.methods.find(MethodKey{class_id, name});
    if (hit == targets.methods.end()) return std::nullopt;
    return hit->second;
}

std::optional<NodeId> super_method_of(const FileCallTargets& targets, NodeId class_id, const std::string& name) {
    const auto bases = targets.class_bases.find(class_id);
    if (bases == targets.class_bases.end()) return std::nullopt;
    // Bases are tried in written order and the first one that defines the method wins. For class
    // C(A, B), where both A and B define run, super().run() settles on A's run.
    for (const std::string& base : bases->second) {
        const auto base_class = targets.classes.find(base);
        // A base written with the class's own name (class Builder(lib.Builder))
        // names another class: the file's class of that name is the caller's.
        if (base_class == targets.classes.end() || base_class->second == class_id) continue;
        if (auto method = method_of(targets, base_class->second, name)) return method;
    }
    return std::nullopt;
}

std::optional<NodeId> file_target(const PendingCall& pending, const FileCallTargets& targets) {
    if (const auto* bare = std::get_if<BareCall>(&pending.qualifier)) {
        const auto hit = targets.functions.find(bare->name);
        if (hit == targets.functions.end()) return std::nullopt;
        return hit->second;
    }
    // Self and super calls mean nothing outside a class. Without a calling class they stay
    // unsettled and go to the parse's calls.
    if (!pending.calling_class) return std::nullopt;
    if (const auto* self = std::get_if<SelfMethodCall>(&pending.qualifier))
        return method_of(targets, *pending.calling_class, self->name);
    if (const auto* super = std::get_if<SuperMethodCall>(&pending.qualifier))
        return super_method_of(targets, *pending.calling_class, super->name);
    return std::nullopt;
}

}  // namespace

void resolve_file_calls(std::vector<PendingCall>& pending, const FileCallTargets& targets, FileParse& parse) {
    for (PendingCall& call : pending) {
        if (const auto target = file_target(call, targets))
            parse.edges.push_back(Edge{call.caller, *target, edge_category::CALLS, Confidence::Strong});
        else
            parse.calls.emplace_back(call.caller, std::move(call.qualifier));
    }
    pending.clear();
}

}  // namespace tarnwick
