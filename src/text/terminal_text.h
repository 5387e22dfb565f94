// Text made safe to print on a terminal: names from a repository can hold
// bytes that a terminal obeys (erase the line, recolour it, retitle the
// window, reverse the reading order) or that look like a line end.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The text with every character a terminal would act on written as an
// escape, so the line shows exactly which bytes a name holds:
//   line feed, carriage return and tab as \n, \r and \t;
//   the other C0 controls and DEL as \xHH (ESC as \x1b);
//   the C1 controls (U+0080..U+009F), the line and paragraph separators
//   (U+2028, U+2029) and the bidirectional controls (U+061C, U+200E, U+200F,
//   U+202A..U+202E, U+2066..U+2069) as \uHHHH;
//   a backslash as \\, so an escape in the output always came from here;
//   each byte that is not part of well-formed UTF-8 as \xHH (80..ff, which
//   no escape of a character uses).
// Every other character, non-ASCII letters included, is copied unchanged.
std::string terminal_safe(std::string_view text);

}  // namespace tarnwick
