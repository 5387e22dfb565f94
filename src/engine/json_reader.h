// A small strict JSON reader that walks one text in place: strings are decoded
// only where the caller asks for them, every other value is checked and
// skipped without being kept. Nesting is bounded, so a hostile text can
// neither exhaust the stack nor make the reader allocate much beyond the size
// of the text itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Arrays and objects may nest this many levels; one more rejects the text.
inline constexpr std::size_t json_max_depth = 127;

struct JsonCursor {
    std::string_view text;
    std::size_t pos = 0;
    std::size_t depth = 0;  // arrays and objects open at pos
};

// Skips the four JSON blanks (space, tab, line feed, carriage return); then
// the next byte, or '\0' at the end of the text.
char json_peek(JsonCursor& cursor);

// True when only blanks remain.
bool json_at_end(JsonCursor& cursor);

// One string value, escapes decoded (a lone surrogate escape rejects it).
std::optional<std::string> json_read_string(JsonCursor& cursor);

// Consumes the literal null when it comes next.
bool json_take_null(JsonCursor& cursor);

// Checks and skips one value of any kind; false when it is malformed, nests
// too deep, or an object in it names a key twice.
bool json_skip_value(JsonCursor& cursor);

enum class JsonStep { Item, End, Error };

// Opens an object or array ('{' or '[' must come next).
bool json_open(JsonCursor& cursor, char bracket);

// Inside an object: the next key (and its ':'), or the closing brace. first
// is true before the first member and is cleared by the call.
JsonStep json_next_key(JsonCursor& cursor, bool& first, std::string& key);

// Inside an array: whether another element follows, or the closing bracket.
JsonStep json_next_element(JsonCursor& cursor, bool& first);

// The whole text is exactly one JSON value with blanks around it.
bool is_valid_json(std::string_view text);

}  // namespace tarnwick
