#include "engine/unicode_space.h"

#include <cstddef>
#include <cstdint>

namespace tarnwick {
namespace {

struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;  // 0 when the bytes are no well-formed sequence
};

std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The character starting at byte i. Only white space matters here, so the
// check of continuation bytes is enough: an overlong form never decodes to a
// white-space code point of the table.
Decoded decode_at(std::string_view text, std::size_t i) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || i + length > text.size()) return {};
    if (length == 1) return {lead, 1};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<std::uint8_t>(text[i + k]);
        if ((byte & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte & 0x3F);
    }
    return {code, length};
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decode_at(text, i);
        if (d.length == 0 || !is_unicode_space(d.code)) break;
        i += d.length;
    }
    return text.substr(i);
}

std::string_view trim_unicode_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const Decoded d = decode_at(text, start);
        if (d.length != end - start || !is_unicode_space(d.code)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_space(std::string_view text) {
    return trim_unicode_space_end(trim_unicode_space_start(text));
}

}  // namespace tarnwick
