/*
 * Implements the literal and receiver tests the Go rules share; a literal is sliced out of the
 * source text by node kind and quote character and is never decoded.
 */
#include "parsers/code/go/go_file.h"

#include "text/text_helpers.h"

namespace tarnwick {

std::optional<std::string_view> go_string_literal(TSNode node, const SourceText& source) {
    char quote = 0;
    if (has_kind(node, "interpreted_string_literal")) quote = '"';
    else if (has_kind(node, "raw_string_literal")) quote = '`';
    else return std::nullopt;
    const std::string_view text = node_text(node, source);
    // A text shorter than two characters, or one not wrapped in the quote its kind expects, gives
    // nothing rather than a wrong slice.
    if (text.size() < 2 || text.front() != quote || text.back() != quote) return std::nullopt;
    return text.substr(1, text.size() - 2);
}

std::optional<std::string_view> go_first_argument_literal(TSNode call, const SourceText& source) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return std::nullopt;
    const auto first = first_named_child(*arguments);
    if (!first) return std::nullopt;
    return go_string_literal(*first, source);
}

bool is_go_http_client_receiver(std::string_view name) {
    const std::string lower = ascii_lower(name);
    return lower == "c" || lower.ends_with("client");
}

}  // namespace tarnwick
