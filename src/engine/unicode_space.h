// Trimming of Unicode white space (the White_Space property: ASCII blanks and
// line ends, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000), for documentation text that may hold any of them.
#pragma once

#include <string_view>

namespace tarnwick {

bool is_unicode_space(char32_t c);

// Bytes that are not valid UTF-8 count as non-space and stop the trim.
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tarnwick
