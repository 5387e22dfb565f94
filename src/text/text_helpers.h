// Small text helpers shared by the parsers, the extractors, the engine and
// the renderings, so that every scanner changes letter case, reads numbers
// and counts characters by the same rules. Lines, quotes and the other scans
// of source text are the text toolkit's (text/text_scan.h), included here so
// that one header gives every text helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// JSON escaping lives beside the JSON reader; included here so that one
// header gives every text helper.
#include "text/json_text.h"
#include "text/text_scan.h"

namespace tarnwick {

// ---- word lists ----

// Whether the value equals one of the list's entries (words byte for byte).
template <typename Value, typename List>
bool is_one_of(const Value& value, const List& list) {
    for (const auto& entry : list) {
        if (value == entry) return true;
    }
    return false;
}

template <typename Value>
bool is_one_of(const Value& value, std::initializer_list<std::string_view> words) {
    return is_one_of<Value, std::initializer_list<std::string_view>>(value, words);
}

// ---- ASCII letter case and classes ----
// Only A-Z and a-z change case; every other byte (UTF-8 included) is copied.

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Whether the two texts are equal once both are lower-cased.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }

// ---- numbers ----

// The leading ASCII digits of the text.
std::string_view leading_digits(std::string_view text);
// Those digits as an unsigned 32-bit number; none when there are no digits or
// the value is too large (however many digits follow).
std::optional<std::uint32_t> leading_u32(std::string_view text);

// ---- qualified names ----

// Every occurrence of c replaced by "::": a dotted or slashed name as a
// qualified name (a.b.c with '.' gives a::b::c).
std::string replace_char_with_path_sep(std::string_view text, char c);
// The pieces joined by "::" (a, b, c gives a::b::c; no piece gives "").
std::string join_with_path_sep(std::span<const std::string_view> pieces);

// ---- UTF-8 characters ----
// Characters are Unicode scalar values. A byte that does not start a
// well-formed sequence (a stray continuation byte, a truncated sequence, an
// overlong form, a surrogate, a value above U+10FFFF) counts as one character
// of one byte, so every function is total over arbitrary bytes.

// Byte length of the character starting at `at` (at < text.size()).
std::size_t utf8_char_length(std::string_view text, std::size_t at);
std::size_t utf8_char_count(std::string_view text);

// The character starting at byte `at`, as a view (empty past the end).
std::string_view utf8_char_at(std::string_view text, std::size_t at);

// The first `max_chars` characters of `text`, and whether anything was cut.
struct CharPrefix {
    std::string_view head;
    bool truncated = false;
};
CharPrefix utf8_first_chars(std::string_view text, std::size_t max_chars);

// ---- Escaping for text renderings ----

// Appends `text` to `out` with every character that could end or disguise a
// line of a rendering written as an escape: "\n", "\r", "\t", the other
// C0 controls and DEL as "\u00XX", the C1 controls and U+2028, U+2029 (line
// ends to some readers) as "\uXXXX". Any other text, a backslash included,
// is unchanged.
void append_escaped_controls(std::string& out, std::string_view text);

}  // namespace tarnwick
