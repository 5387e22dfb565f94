#include "model/parse_records.h"

namespace tarnwick {

CodeNav code_nav_new() { return CodeNav{}; }

void add_node(CodeNav& nav, NodeId id, std::string_view name, std::string_view qname,
              NodeKind kind, std::optional<NodeId> parent) {
    // Both texts are copied before either map grows: a caller may pass a view
    // of a text these maps hold, which growing moves.
    std::string name_text(name);
    std::string qname_text(qname);
    nav.names.insert_or_assign(id, std::move(name_text));
    nav.qnames.insert_or_assign(id, std::move(qname_text));
    nav.kinds.insert_or_assign(id, kind);
    if (parent) {
        nav.parents.insert_or_assign(id, *parent);
        nav.children[*parent].push_back(id);
    }
}

void shrink_to_entries(CodeNav& nav) {
    nav.names.shrink_to_entries();
    nav.qnames.shrink_to_entries();
    nav.kinds.shrink_to_entries();
    nav.parents.shrink_to_entries();
    nav.children.shrink_to_entries();
}

std::pair<std::string_view, std::string_view> qualifier_texts(const CallQualifier& qualifier) {
    switch (qualifier.index()) {
        case 0: return {std::get<0>(qualifier).name, {}};
        case 1: return {std::get<1>(qualifier).name, {}};
        case 2: return {std::get<2>(qualifier).name, {}};
        case 3: return {std::get<3>(qualifier).base, std::get<3>(qualifier).name};
        default: return {std::get<4>(qualifier).receiver, std::get<4>(qualifier).name};
    }
}

UnlinkedCallView call_view(const Call& call) {
    const auto [first, second] = qualifier_texts(call.second);
    return {call.first, static_cast<std::uint8_t>(call.second.index()), first, second};
}

CallQualifier call_qualifier(const UnlinkedCallView& call) {
    switch (call.form) {
        case 0: return BareCall{std::string(call.first)};
        case 1: return SelfMethodCall{std::string(call.first)};
        case 2: return SuperMethodCall{std::string(call.first)};
        case 3: return AttributeCall{std::string(call.first), std::string(call.second)};
        default: return ComplexReceiverCall{std::string(call.first), std::string(call.second)};
    }
}

UnlinkedCalls compact_calls(const std::vector<Call>& calls) {
    UnlinkedCalls out;
    // The table grows with the distinct texts: sized for every call at once,
    // the larger files' tables were freed and taken again in blocks the
    // allocator maps and unmaps, which raised the build's resident peak.
    UnlinkedCallInterner interner = unlinked_call_interner(out);
    out.entries.reserve(calls.size());
    for (const Call& call : calls) append_interned_call(out, interner, call_view(call));
    release_unlinked_call_room(out);
    return out;
}

std::vector<Call> expand_unlinked_calls(const UnlinkedCalls& calls) {
    std::vector<Call> out;
    out.reserve(unlinked_call_count(calls));
    for (std::size_t at = 0; at < unlinked_call_count(calls); ++at) {
        const UnlinkedCallView view = unlinked_call_at(calls, at);
        out.emplace_back(view.caller, call_qualifier(view));
    }
    return out;
}

std::string parse_error_text(const ParseError& error) {
    if (error.kind == ParseError::Kind::NoTree) return "tree-sitter parse produced no tree";
    if (error.kind == ParseError::Kind::OverBudget) return error.message;
    return "tree-sitter language init failed: " + error.message;
}

}  // namespace tarnwick
