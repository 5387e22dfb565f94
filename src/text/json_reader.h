// The one JSON reader: a validating pull cursor over a text held in place.
// The caller walks the document (open an object or array, take the next key
// or element, read a string or number, skip a value it does not need), so no
// document tree is ever built. Containers are tracked on an explicit stack in
// the cursor: input depth never reaches the native stack, and the depth limit
// bounds the memory a hostile text can make the reader hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnwick {

// Arrays and objects may nest this many levels by default; one more rejects the text.
inline constexpr std::size_t json_max_depth = 127;
inline constexpr std::size_t json_unlimited_depth = std::numeric_limits<std::size_t>::max();

enum class JsonDuplicateKeys {
    Reject,  // an object that names a key twice, at any depth, rejects the text
    Allow,   // the reader lets them through; the caller decides which one counts
};

struct JsonOptions {
    std::size_t max_depth = json_max_depth;
    JsonDuplicateKeys duplicate_keys = JsonDuplicateKeys::Reject;
    bool require_utf8 = false;  // the raw bytes of every string must be valid UTF-8
};

enum class JsonErrorCode {
    EofWhileParsingValue,
    EofWhileParsingString,
    EofWhileParsingList,
    EofWhileParsingObject,
    ExpectedValue,
    InvalidNumber,
    InvalidEscape,
    LoneLeadingSurrogate,
    LoneTrailingSurrogate,
    ControlCharacterInString,
    InvalidUnicodeCodePoint,
    KeyMustBeString,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    RecursionLimitExceeded,
    DuplicateKey,
    TrailingCharacters,
    WrongType,  // the caller asked for one kind of value and another comes next
};

struct JsonError {
    JsonErrorCode code = JsonErrorCode::ExpectedValue;
    std::size_t offset = 0;  // byte offset into the text where reading stopped

    bool operator==(const JsonError&) const = default;
};

// The message for an error code, e.g. "EOF while parsing a value".
std::string_view json_error_text(JsonErrorCode code);

template <class T>
using JsonResult = Result<T, JsonError>;

// The keys of one open object, kept to find a key given twice. Keys without
// escapes stay views into the text, so a hostile object costs a few words a
// key however long its keys are.
struct JsonKeySet {
    std::vector<std::string_view> keys;
    std::deque<std::string> decoded;  // keys that held escapes, decoded
};

// Made as JsonCursor{text} or JsonCursor{text, options}; the text must
// outlive the cursor and the numbers it hands out as views.
struct JsonCursor {
    std::string_view text;
    JsonOptions options{};
    std::size_t pos = 0;
    std::string open{};              // '{' or '[' for each open container, innermost last
    bool before_first = false;       // the innermost container has not yielded a member yet
    // One per open object when duplicates are rejected. A deque, because a
    // set's views point into its own decoded keys: a vector growing for a
    // nested object would copy the sets (a deque's move may throw) and free
    // the strings those views name.
    std::deque<JsonKeySet> keys{};
};

// Skips the four JSON blanks (space, tab, line feed, carriage return); then
// the next byte, or '\0' at the end of the text.
char json_peek(JsonCursor& cursor);

// True when only blanks remain.
bool json_at_end(JsonCursor& cursor);

// Fails with TrailingCharacters unless only blanks remain.
JsonResult<Unit> json_finish(JsonCursor& cursor);

// Opens the object or array that must come next.
JsonResult<Unit> json_open_object(JsonCursor& cursor);
JsonResult<Unit> json_open_array(JsonCursor& cursor);

// Inside an object: the next key, decoded, with its ':' consumed; or none
// when the closing brace was read.
JsonResult<std::optional<std::string>> json_next_key(JsonCursor& cursor);

// Inside an array: true when another element follows, false when the closing
// bracket was read.
JsonResult<bool> json_next_element(JsonCursor& cursor);

// One string value, escapes decoded (a lone surrogate escape rejects it).
JsonResult<std::string> json_read_string(JsonCursor& cursor);

// One number value checked against the grammar, as written.
JsonResult<std::string_view> json_read_number(JsonCursor& cursor);

// The value of a number as written when it has no fraction or exponent and
// fits 64 signed bits.
std::optional<std::int64_t> json_integer(std::string_view number);

JsonResult<Unit> json_read_null(JsonCursor& cursor);

// Checks and skips one value of any kind.
JsonResult<Unit> json_skip_value(JsonCursor& cursor);

// The whole text is exactly one JSON value with blanks around it.
bool is_valid_json(std::string_view text, JsonOptions options = {});

}  // namespace tarnwick
