#include "parsers/code/typescript/ts_syntax.h"

#include <cstring>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick::typescript {

std::string_view raw_text(TSNode node, std::string_view source) {
    const uint32_t start = ts_node_start_byte(node);
    const uint32_t end = ts_node_end_byte(node);
    if (start >= source.size() || end <= start) return {};
    return source.substr(start, end - start);
}

std::string text_of(TSNode node, std::string_view source) {
    std::string_view text = raw_text(node, source);
    if (!is_valid_utf8(text)) return {};
    return std::string(text);
}

std::string_view unquote_literal(std::string_view text) {
    return strip_matching_quotes(trim_whitespace(text), "`'\"");
}

}  // namespace tarnwick::typescript
