#include "parsers/code/typescript/ts_syntax.h"

#include <cstring>

#include "code-domain/unicode_text.h"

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
    text = trim_whitespace(text);
    if (text.size() >= 2) {
        const char open = text.front();
        if ((open == '`' || open == '\'' || open == '"') && text.back() == open)
            return text.substr(1, text.size() - 2);
    }
    return text;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

}  // namespace tarnwick::typescript
