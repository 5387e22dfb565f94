// Trimming of white space as Unicode defines it (the ASCII blanks and
// controls \t \n \v \f \r plus U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000), on UTF-8 text. Invalid bytes are never
// white space, so any byte string is accepted.
#pragma once

#include <string_view>

namespace tarnwick {

std::string_view trim_whitespace(std::string_view text);
std::string_view trim_whitespace_start(std::string_view text);
std::string_view trim_whitespace_end(std::string_view text);

}  // namespace tarnwick
