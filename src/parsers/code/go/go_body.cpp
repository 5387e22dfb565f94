/*
 * Turns the call expressions of one Go function or method body into call records and hands each
 * call to the HTTP client and SQL checks.
 */
#include "parsers/code/go/go_body.h"

#include "parsers/code/go/go_clients.h"

namespace tarnwick {

// Inside a method with receiver s, s.Save() gives SelfMethod{Save}. db.Query() gives Attribute{db,
// Query}. a.b.C() has a selector as its operand and gives Other with receiver a.b.
std::optional<CallQualifier> go_call_qualifier(TSNode call, std::optional<std::string_view> receiver,
                                               const SourceText& source) {
    const auto function = field_node(call, "function");
    if (!function) return std::nullopt;
    if (has_kind(*function, "identifier"))
        return call_qualifier(ReceiverForm::None, {}, node_text(*function, source));
    if (!has_kind(*function, "selector_expression")) return std::nullopt;
    const auto operand = field_node(*function, "operand");
    const auto field = field_node(*function, "field");
    if (!operand || !field) return std::nullopt;
    const std::string_view operand_text = node_text(*operand, source);
    const std::string_view name = node_text(*field, source);
    if (!has_kind(*operand, "identifier")) return call_qualifier(ReceiverForm::Other, operand_text, name);
    // The receiver is matched by its text alone.
    if (receiver && *receiver == operand_text) return call_qualifier(ReceiverForm::Self, operand_text, name);
    return call_qualifier(ReceiverForm::Identifier, operand_text, name);
}

void walk_go_body(TSNode body, NodeId caller, std::optional<std::string_view> receiver, const GoFile& file,
                  GoState& state) {
    walk_named_in_order(body, [&](TSNode node) {
        // Returning true for body itself lets the walk go on into its children.
        if (ts_node_eq(node, body)) return true;
        if (has_kind(node, "call_expression")) {
            if (auto qualifier = go_call_qualifier(node, receiver, file.input.source))
                record_call(state.parse, caller, std::move(*qualifier));
            go_http_client_call(node, caller, file, state);
            go_sql_entities(node, caller, file, state);
        }
        // A function literal is visited but not entered, so the calls inside a closure are not
        // credited to this caller.
        return !has_kind(node, "func_literal");
    });
}

}  // namespace tarnwick
