/*
 * Implements UTF-8 white-space trimming, validation and prefix cutting over string_views, without
 * copying text. The trim functions keep asking white_space_at_start or white_space_at_end for the
 * byte length of one white-space character at an edge and remove it, until 0 comes back.
 * white_space_at_end steps back over continuation bytes to a lead byte, then reuses the forward
 * decoder.
 */
#include "code-domain/unicode_text.h"

#include <cstdint>

namespace tarnwick {
namespace {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length in bytes of the white-space character starting at text[0], or 0.
std::size_t white_space_at_start(std::string_view text) {
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    // An ASCII byte decodes to itself.
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    // Only two- and three-byte sequences hold white space.
    if (b0 >= 0xC2 && b0 <= 0xDF && text.size() >= 2) {
        const auto b1 = static_cast<unsigned char>(text[1]);
        if ((b1 & 0xC0) != 0x80) return 0;
        // Example: C2 A0 decodes to (0x02 << 6) | 0x20 = 0xA0, the no-break space, so 2 is
        // returned.
        return is_white_space(((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu)) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && text.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(text[1]);
        const auto b2 = static_cast<unsigned char>(text[2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        // Example: E3 80 80 decodes to 3 << 12 = 0x3000, the ideographic space, so 3 is returned.
        return is_white_space(((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu)) ? 3 : 0;
    }
    return 0;
}

// Length in bytes of the white-space character ending at the end of text, or 0.
std::size_t white_space_at_end(std::string_view text) {
    // Looks back at most three bytes, the longest white-space sequence. For text ending in E3 80
    // 80, two continuation bytes are skipped and the lead at len 3 decodes to U+3000. The length
    // is returned only when the forward decode takes exactly len bytes, so a stray lead or
    // continuation byte gives 0.
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        const auto lead = static_cast<unsigned char>(text[text.size() - len]);
        if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        return white_space_at_start(text.substr(text.size() - len)) == len ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_whitespace_start(std::string_view text) {
    while (std::size_t n = white_space_at_start(text)) text.remove_prefix(n);
    return text;
}

std::string_view trim_whitespace_end(std::string_view text) {
    while (std::size_t n = white_space_at_end(text)) text.remove_suffix(n);
    return text;
}

std::string_view trim_whitespace(std::string_view text) {
    return trim_whitespace_end(trim_whitespace_start(text));
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Each lead byte fixes the sequence length and the allowed range of its second byte; later
        // bytes need only be continuation bytes. C0, C1 and F5 to FF never lead.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) low = 0xA0;   // no overlong forms
            if (b0 == 0xED) high = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size()) return false;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        if (b1 < low || b1 > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace tarnwick
