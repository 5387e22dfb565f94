/*
 * Measures UTF-8 characters by taking the expected length from the lead byte and then checking
 * that many continuation bytes follow. Any mismatch counts as a single byte. The prefix and
 * character-at helpers step through text with this length.
 */
#include "projection-text/utf8_text.h"

namespace tarnwick {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t expected_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 (overlong two-byte forms), stray continuation bytes and 0xF5 and above
    // all fall through to length 1.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

}  // namespace

std::size_t utf8_char_length(std::string_view text, std::size_t at) {
    const std::size_t want = expected_length(static_cast<unsigned char>(text[at]));
    // A sequence cut off by the end of the text also counts as one byte.
    if (want == 1 || at + want > text.size()) return 1;
    for (std::size_t i = 1; i < want; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return 1;
    }
    return want;
}

CharPrefix utf8_first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < max_chars && at < text.size(); ++count) {
        at += utf8_char_length(text, at);
    }
    // truncated is true when bytes remain after max_chars characters. Example: "aé" (61 C3 A9)
    // with max 1 gives head "a" and truncated true.
    return {text.substr(0, at), at < text.size()};
}

std::string_view utf8_char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    return text.substr(at, utf8_char_length(text, at));
}

}  // namespace tarnwick
