// The one JSON string escaper every templated payload goes through, so that a
// payload is always valid JSON whatever the names and paths it carries.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Escapes '"' as \", '\' as \\ and every control character U+0000-U+001F
// (\n, \r, \t, \b, \f, else \u00xx); everything else is copied unchanged.
void append_json_escaped(std::string& out, std::string_view text);
std::string json_escape_text(std::string_view text);

// The text as a JSON string: escaped, between double quotes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarnwick
