// UTF-8 helpers: validation, and trimming of white space as Unicode defines it (the ASCII blanks and
// controls \t \n \v \f \r plus U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000), on UTF-8 text. Invalid bytes are never
// white space, so any byte string is accepted.
#pragma once

#include <string_view>

namespace tarnwick {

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
