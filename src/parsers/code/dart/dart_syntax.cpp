/*
 * Rebuilds what a Dart string literal says and finds names in the syntax tree. A name is looked up
 * either as a direct child or as the first match in a pre-order walk. A literal's text is read
 * between its quotes, and its named children are cut out: each interpolation becomes a placeholder
 * and every other child is dropped.
 */
#include "parsers/code/dart/dart_syntax.h"

namespace tarnwick {
namespace {

// The length of a string literal's opening: an optional raw marker 'r', then
// one quote or three.
std::size_t opening_length(std::string_view text) {
    // A leading 'r' or 'R' counts as the raw marker. For example, r'''ab''' gives 1 + 3 = 4.
    std::size_t at = !text.empty() && (text[0] == 'r' || text[0] == 'R') ? 1 : 0;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("'''") || rest.starts_with("\"\"\"")) return at + 3;
    if (rest.starts_with('\'') || rest.starts_with('"')) return at + 1;
    return at;
}

// Called on the text after the opening, so the same quote is never counted as both opening and
// closing.
std::size_t closing_length(std::string_view text) {
    if (text.ends_with("'''") || text.ends_with("\"\"\"")) return 3;
    if (text.ends_with('\'') || text.ends_with('"')) return 1;
    return 0;
}

}  // namespace

std::optional<std::string_view> dart_identifier_child_text(TSNode node, const SourceText& source) {
    const auto identifier = first_named_child_of_kind(node, "identifier");
    if (!identifier) return std::nullopt;
    return node_text(*identifier, source);
}

std::optional<std::string_view> dart_member_name(TSNode node, const SourceText& source) {
    if (auto name = dart_identifier_child_text(node, source)) return name;
    const auto signature = first_named_child_of_kind(node, "function_signature");
    if (!signature) return std::nullopt;
    return dart_identifier_child_text(*signature, source);
}

std::optional<TSNode> dart_first_of_kind(TSNode node, std::string_view kind) {
    std::optional<TSNode> found;
    walk_named_in_order(node, [&](TSNode candidate) {
        // Returning false once a match is found stops the walk, so only the first pre-order match
        // is kept.
        if (found) return false;
        if (has_kind(candidate, kind)) found = candidate;
        return !found;
    });
    return found;
}

std::optional<std::string_view> dart_first_identifier_text(TSNode node, const SourceText& source) {
    const auto identifier = dart_first_of_kind(node, "identifier");
    if (!identifier) return std::nullopt;
    return node_text(*identifier, source);
}

std::string dart_string_template_text(TSNode literal, const SourceText& source) {
    const std::string_view text = node_text(literal, source);
    const std::size_t open = opening_length(text);
    if (open >= text.size()) return {};
    // The clamp keeps close at or after open. For example, 'ab' gives open 1 and close 4 - 1 = 3.
    const std::size_t close = text.size() - std::min(closing_length(text.substr(open)), text.size() - open);
    const std::uint32_t base = ts_node_start_byte(literal);
    std::string out;
    std::size_t at = open;
    for (const TSNode child : named_children(literal)) {
        const std::size_t start = ts_node_start_byte(child) - base;
        const std::size_t end = ts_node_end_byte(child) - base;
        // Skips children that overlap text already copied or reach past the closing quotes.
        if (start < at || end > close) continue;
        // Only the text between children is copied, so escape-sequence children add nothing.
        out.append(text.substr(at, start - at));
        if (has_kind(child, "template_substitution")) out += "${\xE2\x80\xA6}";  // U+2026 HORIZONTAL ELLIPSIS
        at = end;
    }
    out.append(text.substr(at, close - at));
    return out;
}

}  // namespace tarnwick
