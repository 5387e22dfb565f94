// Generic text helpers shared by parsers and extractors.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick {

// The lines of a text: pieces split at line feeds, a carriage return directly
// before a line feed dropped; a final piece without a line feed is a line,
// and nothing follows a final line feed ("" gives no lines,
// "a\n" gives one). The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tarnwick
