// A small strict JSON reader that walks one text in place: strings are decoded
// only where the caller asks for them, every other value is checked and
// skipped without being kept. Nesting is bounded, so a hostile text can
// neither exhaust the stack nor make the reader allocate much beyond the size
// of the text itself.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One string value checked but not decoded: the text between its quotes.
std::optional<std::string_view> json_read_raw_string(JsonCursor& cursor);

// The decoded text of a raw string that json_read_raw_string accepted.
std::string json_unescape(std::string_view raw);

// The keys of one object, to find a key given twice. Keys without escapes
// stay views into the text, so the check costs a few words a key however
// many keys a hostile object holds.
struct JsonKeySet {
    std::vector<std::string_view> keys;
    std::deque<std::string> decoded;  // keys that held escapes, decoded
};

void json_key_add(JsonKeySet& keys, std::string_view raw_key);

// Sorts the keys; false when one was given twice.
bool json_keys_unique(JsonKeySet& keys);

// Consumes the literal null when it comes next.
bool json_take_null(JsonCursor& cursor);

// Checks and skips one value of any kind; false when it is malformed, nests
// too deep, or an object in it names a key twice.
bool json_skip_value(JsonCursor& cursor);

enum class JsonStep { Item, End, Error };

// Opens an object or array ('{' or '[' must come next).
bool json_open(JsonCursor& cursor, char bracket);

// Inside an object: the next key (raw, escapes not decoded; its ':' is
// consumed), or the closing brace. first is true before the first member and
// is cleared by the call.
JsonStep json_next_key(JsonCursor& cursor, bool& first, std::string_view& key);

// Inside an array: whether another element follows, or the closing bracket.
JsonStep json_next_element(JsonCursor& cursor, bool& first);

// The whole text is exactly one JSON value with blanks around it.
bool is_valid_json(std::string_view text);

}  // namespace tarnwick
