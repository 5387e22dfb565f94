#include "projection-text/utf8_text.h"

#include <cstdint>

namespace tarnwick {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t expected_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

std::uint32_t decode(std::string_view ch) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(ch[i])); };
    switch (ch.size()) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// The White_Space property of Unicode.
bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::size_t utf8_char_length(std::string_view text, std::size_t at) {
    const std::size_t want = expected_length(static_cast<unsigned char>(text[at]));
    if (want == 1 || at + want > text.size()) return 1;
    for (std::size_t i = 1; i < want; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return 1;
    }
    return want;
}

Utf8Prefix utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < max_chars && at < text.size(); ++count) {
        at += utf8_char_length(text, at);
    }
    return {text.substr(0, at), at < text.size()};
}

std::string_view utf8_char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    return text.substr(at, utf8_char_length(text, at));
}

std::string_view trim_end_unicode_space(std::string_view text) {
    while (!text.empty()) {
        // Find where the last character starts: back over at most three
        // continuation bytes to a lead byte whose sequence ends exactly here;
        // anything else makes the last byte a character of its own.
        std::size_t start = text.size() - 1;
        for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
            const std::size_t at = text.size() - back;
            if (is_continuation(static_cast<unsigned char>(text[at]))) continue;
            if (utf8_char_length(text, at) == back) start = at;
            break;
        }
        const std::string_view last = text.substr(start);
        if (!is_unicode_space(decode(last))) break;
        text.remove_suffix(last.size());
    }
    return text;
}

}  // namespace tarnwick
