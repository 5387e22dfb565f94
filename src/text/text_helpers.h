// Small text helpers shared by the parsers, the extractors, the engine and
// the renderings, so that every scanner splits lines, changes letter case,
// reads quotes and counts characters by the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JSON escaping lives beside the JSON reader; included here so that one
// header gives every text helper.
#include "text/json_text.h"

namespace tarnwick {

// ---- lines ----
// A line is a piece of the text split at line feeds, with a carriage return
// directly before the line feed dropped. A final piece without a line feed is
// a line (it keeps a carriage return it ends with); nothing follows a final
// line feed, so "" has no lines and "a\n" has one.

// Takes the first line off `rest`; nothing once `rest` is empty.
std::optional<std::string_view> next_line(std::string_view& rest);
std::vector<std::string_view> split_lines(std::string_view text);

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

// ---- quotes ----

// A quoted literal: its body as written between the quotes (escapes are not
// decoded) and the offset just past the closing quote.
struct QuotedLiteral {
    std::string_view body;
    std::size_t end = 0;
};

// The literal whose opening quote is text[open]: it runs to the next byte
// equal to the opening one that is not escaped by a backslash. Nothing when
// open is past the end or the literal is not closed.
std::optional<QuotedLiteral> read_quoted_literal(std::string_view text, std::size_t open);

// The literal opened by the first byte of text that is one of `quotes`.
// Nothing when that literal is not closed (later quotes are not tried).
std::optional<QuotedLiteral> find_quoted_literal(std::string_view text, std::string_view quotes = "'\"");

// The text between a pair of equal quote bytes from `quotes` that open and
// close it (at least two bytes); otherwise the text unchanged.
std::string_view strip_matching_quotes(std::string_view text, std::string_view quotes = "'\"");

// The text without every leading occurrence of prefix ("use use x" with
// "use " gives "x"); the text unchanged for an empty prefix.
std::string_view trim_prefix_repeatedly(std::string_view text, std::string_view prefix);
// The text without every leading and trailing byte c.
std::string_view trim_char(std::string_view text, char c);

// The text without every double quote and single quote at both ends.
std::string_view trim_quotes(std::string_view text);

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
