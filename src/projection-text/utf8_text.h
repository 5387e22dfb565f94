// Character counting for the text renderings. Limits and initials are
// counted in Unicode scalar values, never bytes, so that a cut never splits a
// multi-byte character. Bytes that are not valid UTF-8 count one character
// each, which keeps every function total over arbitrary byte strings.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Byte length of the character starting at `at` (1 for an invalid sequence).
std::size_t utf8_char_length(std::string_view text, std::size_t at);

// The first `max_chars` characters of `text`, and whether anything was cut.
struct CharPrefix {
    std::string_view head;
    bool truncated = false;
};
CharPrefix utf8_first_chars(std::string_view text, std::size_t max_chars);

// The character starting at byte `at`, as a view (empty past the end).
std::string_view utf8_char_at(std::string_view text, std::size_t at);

}  // namespace tarnwick
