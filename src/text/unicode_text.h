// UTF-8 and Unicode character helpers: decoding, validation, the character
// properties the scanners test (White_Space, Alphabetic, Numeric, Uppercase)
// and the full, language-independent case mappings. The data comes from one
// generated table (unicode_tables.inc, written by tools/gen_unicode_tables.py
// from a named Unicode version), so every caller agrees on it. Nothing here
// depends on the process locale. Invalid bytes are never white space, letters
// or digits, so any byte string is accepted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// One decoded character: its code point, its length in bytes, and whether the
// bytes were well-formed UTF-8. An invalid byte decodes as one byte with
// valid = false and code_point = that byte's value.
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool valid = false;
};

// The character that starts at byte pos of text. pos at or past the end gives
// {0, 0, false}; a truncated, overlong or surrogate sequence gives one invalid
// byte, so a scan that advances by length always moves forward.
Utf8Char decode_utf8_char(std::string_view text, std::size_t pos);

// Character properties of the Unicode version named in unicode_tables.inc.
// Values that are not Unicode scalar values have none of them.
bool is_white_space(char32_t c);  // White_Space (PropList)
bool is_alphabetic(char32_t c);   // Alphabetic (derived core property)
bool is_numeric(char32_t c);      // general category Nd, Nl or No
bool is_uppercase(char32_t c);    // Uppercase (derived core property)

// The full upper-case mapping of one character as UTF-8: U+00DF gives "SS",
// 'a' gives "A", a character without a mapping gives itself. A value that is
// not a Unicode scalar value gives "".
std::string upper_case_of(char32_t c);

// Full case mappings over UTF-8 text (SpecialCasing's unconditional entries,
// then the simple mappings; no language-specific rules). Lower-casing maps
// capital sigma to final sigma at the end of a word (after a cased letter and
// not before one, case-ignorable characters skipped). Invalid bytes are copied
// unchanged.
std::string to_upper_full(std::string_view text);
std::string to_lower_full(std::string_view text);

// White space (as is_white_space) removed at both ends / the start / the end.
std::string_view trim_whitespace(std::string_view text);
std::string_view trim_whitespace_start(std::string_view text);
std::string_view trim_whitespace_end(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The largest prefix of at most max_bytes that does not end inside a
// multi-byte character (of valid UTF-8 text).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace tarnwick
