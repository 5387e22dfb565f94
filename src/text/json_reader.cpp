/*
 * Reads JSON as a stream over a JsonCursor: the text, a position, a stack of open brackets, a
 * first-member flag and, when duplicate keys are refused, one key set per open object. Callers
 * open objects and arrays and pull keys, elements, strings, numbers and null one at a time.
 * json_skip_value uses the same steps to check and pass over a whole value, and is_valid_json is
 * that skip followed by a check that only blanks remain. Every error carries a code and a byte
 * offset, and nothing is decoded unless the caller asks for it.
 */
#include "text/json_reader.h"

#include <algorithm>

#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// Only the four JSON blanks are skipped by json_peek; other Unicode spaces are not.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_number(char c) { return c == '-' || is_digit(c); }

Unexpected<JsonError> error_at(JsonErrorCode code, std::size_t offset) { return fail(JsonError{code, offset}); }

Unexpected<JsonError> error_here(const JsonCursor& cursor, JsonErrorCode code) {
    return error_at(code, cursor.pos);
}

// Faults found once a token is read (a lone surrogate, a key given twice)
// point at its last character.
Unexpected<JsonError> error_before(const JsonCursor& cursor, JsonErrorCode code) {
    // At position 0 there is no earlier character, so the offset stays 0 instead of wrapping
    // around.
    return error_at(code, cursor.pos == 0 ? 0 : cursor.pos - 1);
}

bool rejects_duplicates(const JsonCursor& cursor) {
    return cursor.options.duplicate_keys == JsonDuplicateKeys::Reject;
}

// Encodes one code point as 1 to 4 bytes: 0xE9 is below 0x800, so it becomes 0xC3 0xA9. Values
// reach here only from read_unicode_escape, which never yields a lone surrogate or anything above
// 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits, most significant first, so "00e9" gives 0xE9. Running out of text
// reports an EOF in the string; a non-hex character reports an invalid escape at that character.
JsonResult<std::uint32_t> read_hex4(JsonCursor& cursor) {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        if (cursor.pos >= cursor.text.size()) return error_here(cursor, JsonErrorCode::EofWhileParsingString);
        const int digit = hex_digit(cursor.text[cursor.pos]);
        if (digit < 0) return error_here(cursor, JsonErrorCode::InvalidEscape);
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++cursor.pos;
    }
    return value;
}

// After the 'u' of a \u escape: one code point, pairing surrogates.
JsonResult<std::uint32_t> read_unicode_escape(JsonCursor& cursor) {
    auto first = read_hex4(cursor);
    if (!first) return first;
    const std::uint32_t high = *first;
    // A trailing surrogate may only follow a leading one, so meeting it first is an error.
    if (high >= 0xDC00 && high <= 0xDFFF) return error_before(cursor, JsonErrorCode::LoneTrailingSurrogate);
    if (high < 0xD800 || high > 0xDBFF) return high;
    if (cursor.text.substr(cursor.pos, 2) != "\\u") {
        return error_before(cursor, JsonErrorCode::LoneLeadingSurrogate);
    }
    cursor.pos += 2;
    auto second = read_hex4(cursor);
    if (!second) return second;
    // When the second escape is not a trailing surrogate, the first one is reported as lone, at
    // the second escape's last digit.
    if (*second < 0xDC00 || *second > 0xDFFF) return error_before(cursor, JsonErrorCode::LoneLeadingSurrogate);
    return 0x10000 + ((high - 0xD800) << 10) + (*second - 0xDC00);
}

// After a backslash: one escape, decoded into out when it is given.
JsonResult<Unit> read_escape(JsonCursor& cursor, std::string* out) {
    if (cursor.pos >= cursor.text.size()) return error_here(cursor, JsonErrorCode::EofWhileParsingString);
    char decoded = 0;
    switch (cursor.text[cursor.pos]) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        // This case returns on its own, because read_unicode_escape has already stepped past all
        // its digits; the one-character escapes step over their character below the switch.
        case 'u': {
            ++cursor.pos;
            auto code = read_unicode_escape(cursor);
            if (!code) return fail(code.error());
            if (out) append_utf8(*out, *code);
            return Unit{};
        }
        default: return error_here(cursor, JsonErrorCode::InvalidEscape);
    }
    ++cursor.pos;
    if (out) *out += decoded;
    return Unit{};
}

// At an opening quote: the string up to and over its closing quote, decoded
// into out when it is given and only checked otherwise.
JsonResult<Unit> scan_string(JsonCursor& cursor, std::string* out) {
    const std::string_view text = cursor.text;
    // Unescaped text is handled in runs. `run` marks where the current run starts, and only at a
    // quote or backslash is the run checked and appended, so a string without escapes costs one
    // append.
    std::size_t run = ++cursor.pos;  // start of the current run without escapes
    for (;;) {
        if (cursor.pos >= text.size()) return error_here(cursor, JsonErrorCode::EofWhileParsingString);
        const char c = text[cursor.pos];
        if (c == '"' || c == '\\') {
            const std::string_view raw = text.substr(run, cursor.pos - run);
            if (cursor.options.require_utf8 && !is_valid_utf8(raw)) {
                return error_here(cursor, JsonErrorCode::InvalidUnicodeCodePoint);
            }
            if (out) *out += raw;
            ++cursor.pos;
            if (c == '"') return Unit{};
            auto escaped = read_escape(cursor, out);
            if (!escaped) return escaped;
            // The next run starts after the escape, so the escape's source text is not copied as
            // well.
            run = cursor.pos;
            continue;
        }
        // Raw bytes below 0x20 are refused, so a tab or newline inside a string must be written as
        // an escape.
        if (static_cast<unsigned char>(c) < 0x20) {
            return error_here(cursor, JsonErrorCode::ControlCharacterInString);
        }
        ++cursor.pos;
    }
}

// Digits from pos on; how many.
std::size_t skip_digits(JsonCursor& cursor) {
    const std::size_t from = cursor.pos;
    while (cursor.pos < cursor.text.size() && is_digit(cursor.text[cursor.pos])) ++cursor.pos;
    return cursor.pos - from;
}

// After a '.' or an exponent mark: at least one digit.
JsonResult<Unit> require_digits(JsonCursor& cursor) {
    if (skip_digits(cursor) > 0) return Unit{};
    return error_here(cursor, cursor.pos >= cursor.text.size() ? JsonErrorCode::EofWhileParsingValue
                                                               : JsonErrorCode::InvalidNumber);
}

// At a '-' or a digit.
JsonResult<std::string_view> scan_number(JsonCursor& cursor) {
    const std::string_view text = cursor.text;
    const std::size_t start = cursor.pos;
    // A `b` of '\0' means only `a` is tested.
    auto has = [&](char a, char b = '\0') {
        return cursor.pos < text.size() && (text[cursor.pos] == a || (b && text[cursor.pos] == b));
    };
    if (has('-')) ++cursor.pos;
    // A lone '-' at the end of the text is reported as EOF, not as an invalid number.
    if (cursor.pos >= text.size()) return error_here(cursor, JsonErrorCode::EofWhileParsingValue);
    if (has('0')) {
        ++cursor.pos;
    } else if (skip_digits(cursor) == 0) {
        return error_here(cursor, JsonErrorCode::InvalidNumber);
    }
    if (has('.')) {
        ++cursor.pos;
        if (auto digits = require_digits(cursor); !digits) return fail(digits.error());
    }
    if (has('e', 'E')) {
        ++cursor.pos;
        if (has('+', '-')) ++cursor.pos;
        if (auto digits = require_digits(cursor); !digits) return fail(digits.error());
    }
    return text.substr(start, cursor.pos - start);
}

// A truncated literal is reported at the end of the text, any other
// mismatch at its first byte.
JsonResult<Unit> scan_literal(JsonCursor& cursor, std::string_view word) {
    const std::string_view rest = cursor.text.substr(cursor.pos);
    if (rest.starts_with(word)) {
        cursor.pos += word.size();
        return Unit{};
    }
    // Given the text "tr" for "true", pos moves to the end and EOF is reported there; "tru!"
    // reports ExpectedValue at the 't'.
    if (rest.size() < word.size() && word.starts_with(rest)) {
        cursor.pos = cursor.text.size();
        return error_here(cursor, JsonErrorCode::EofWhileParsingValue);
    }
    return error_here(cursor, JsonErrorCode::ExpectedValue);
}

JsonResult<Unit> open_container(JsonCursor& cursor, char bracket) {
    const char c = json_peek(cursor);
    if (c != bracket) {
        return error_here(cursor, c == '\0' ? JsonErrorCode::EofWhileParsingValue : JsonErrorCode::WrongType);
    }
    // With max_depth 2 and two brackets open, a third fails at its own offset, before the cursor
    // moves.
    if (cursor.open.size() >= cursor.options.max_depth) {
        return error_here(cursor, JsonErrorCode::RecursionLimitExceeded);
    }
    ++cursor.pos;
    cursor.open += bracket;
    // before_first tells take_separator that the first member needs no comma.
    cursor.before_first = true;
    // Each object opened while duplicates are refused gets its own key set, which close_container
    // pops.
    if (bracket == '{' && rejects_duplicates(cursor)) cursor.keys.emplace_back();
    return Unit{};
}

// Sorting puts equal keys side by side, so one pass finds a repeat. Reordering is harmless because
// the set is popped right after.
bool keys_unique(JsonKeySet& set) {
    std::sort(set.keys.begin(), set.keys.end());
    return std::adjacent_find(set.keys.begin(), set.keys.end()) == set.keys.end();
}

// At the closing bracket of the innermost container.
JsonResult<Unit> close_container(JsonCursor& cursor) {
    // The callers, next_key and next_element, have already checked that the bracket under the
    // cursor matches the innermost container.
    ++cursor.pos;
    const bool object = cursor.open.back() == '{';
    cursor.open.pop_back();
    // The enclosing container is innermost again and has just had this member, so its next member
    // needs a comma.
    cursor.before_first = false;
    if (!object || !rejects_duplicates(cursor)) return Unit{};
    const bool unique = keys_unique(cursor.keys.back());
    cursor.keys.pop_back();
    // Repeats are found only when the object closes, so the offset is its closing brace, not the
    // second key.
    if (!unique) return error_before(cursor, JsonErrorCode::DuplicateKey);
    return Unit{};
}

// The decoded text of a quoted string the cursor has already checked.
std::string decode_checked_string(std::string_view quoted) {
    // Without a backslash, the text between the quotes is already the decoded value. Otherwise the
    // string is scanned again with a fresh cursor over just the quoted text; the result is ignored
    // because the string was checked when first read.
    if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
    JsonCursor string_only{quoted};
    std::string out;
    (void)scan_string(string_only, &out);
    return out;
}

void remember_key(JsonCursor& cursor, std::string_view quoted) {
    JsonKeySet& set = cursor.keys.back();
    if (quoted.find('\\') == std::string_view::npos) {
        set.keys.push_back(quoted.substr(1, quoted.size() - 2));
    } else {
        set.keys.push_back(set.decoded.emplace_back(decode_checked_string(quoted)));
    }
}

// A member key and its colon: the key as written, quotes included. Only
// checked, not decoded, so that skipping costs no allocation per key.
JsonResult<std::string_view> read_key(JsonCursor& cursor) {
    const char c = json_peek(cursor);
    if (c == '\0') return error_here(cursor, JsonErrorCode::EofWhileParsingObject);
    if (c != '"') return error_here(cursor, JsonErrorCode::KeyMustBeString);
    const std::size_t start = cursor.pos;
    if (auto scanned = scan_string(cursor, nullptr); !scanned) return fail(scanned.error());
    const std::string_view quoted = cursor.text.substr(start, cursor.pos - start);
    // The key goes into the innermost object's set, which open_container pushed for this object.
    if (rejects_duplicates(cursor)) remember_key(cursor, quoted);
    const char colon = json_peek(cursor);
    if (colon == '\0') return error_here(cursor, JsonErrorCode::EofWhileParsingObject);
    if (colon != ':') return error_here(cursor, JsonErrorCode::ExpectedColon);
    ++cursor.pos;
    return quoted;
}

// Asking for a key outside an object, or an element outside an array, is a
// caller's mistake; it fails rather than closing the wrong container.
bool innermost_is(const JsonCursor& cursor, char bracket) {
    return !cursor.open.empty() && cursor.open.back() == bracket;
}

// The comma before every member but the first. `eof` is how running out of
// text after a member is reported: skipping says "value", reading member by
// member names the container.
JsonResult<Unit> take_separator(JsonCursor& cursor, char c, JsonErrorCode eof, JsonErrorCode expected) {
    // The first call after an opening bracket only clears the flag; each later call needs a comma
    // at `c`, the already-peeked character. A trailing comma passes here and fails at the key or
    // value that must follow it.
    if (cursor.before_first) {
        cursor.before_first = false;
        return Unit{};
    }
    if (c == '\0') return error_here(cursor, eof);
    if (c != ',') return error_here(cursor, expected);
    ++cursor.pos;
    return Unit{};
}

// The next key as written, quotes included, or none at the closing brace.
JsonResult<std::optional<std::string_view>> next_key(JsonCursor& cursor, JsonErrorCode eof) {
    const char c = json_peek(cursor);
    // `c` is peeked first so that blanks are skipped and a WrongType error points at the next
    // non-blank byte.
    if (!innermost_is(cursor, '{')) return error_here(cursor, JsonErrorCode::WrongType);
    if (c == '}') {
        if (auto closed = close_container(cursor); !closed) return fail(closed.error());
        return std::optional<std::string_view>();
    }
    if (auto sep = take_separator(cursor, c, eof, JsonErrorCode::ExpectedObjectCommaOrEnd); !sep) {
        return fail(sep.error());
    }
    auto key = read_key(cursor);
    if (!key) return fail(key.error());
    return std::optional<std::string_view>(*key);
}

// Returns true when an element follows, with the cursor before it, and false once the closing
// bracket has been consumed.
JsonResult<bool> next_element(JsonCursor& cursor, JsonErrorCode eof) {
    const char c = json_peek(cursor);
    if (!innermost_is(cursor, '[')) return error_here(cursor, JsonErrorCode::WrongType);
    if (c == ']') {
        if (auto closed = close_container(cursor); !closed) return fail(closed.error());
        return false;
    }
    if (auto sep = take_separator(cursor, c, eof, JsonErrorCode::ExpectedListCommaOrEnd); !sep) {
        return fail(sep.error());
    }
    return true;
}

// Opens a container, or checks and skips one scalar value.
JsonResult<Unit> start_value(JsonCursor& cursor) {
    const char c = json_peek(cursor);
    switch (c) {
        case '\0': return error_here(cursor, JsonErrorCode::EofWhileParsingValue);
        case '{': return open_container(cursor, '{');
        case '[': return open_container(cursor, '[');
        // With no output given, the string is only checked, not decoded.
        case '"': return scan_string(cursor, nullptr);
        case 't': return scan_literal(cursor, "true");
        case 'f': return scan_literal(cursor, "false");
        case 'n': return scan_literal(cursor, "null");
        default: break;
    }
    if (!starts_number(c)) return error_here(cursor, JsonErrorCode::ExpectedValue);
    auto number = scan_number(cursor);
    if (!number) return fail(number.error());
    return Unit{};
}

}  // namespace

std::string_view json_error_text(JsonErrorCode code) {
    switch (code) {
        case JsonErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
        case JsonErrorCode::EofWhileParsingString: return "EOF while parsing a string";
        case JsonErrorCode::EofWhileParsingList: return "EOF while parsing a list";
        case JsonErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
        case JsonErrorCode::ExpectedValue: return "expected value";
        case JsonErrorCode::InvalidNumber: return "invalid number";
        case JsonErrorCode::InvalidEscape: return "invalid escape";
        case JsonErrorCode::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
        case JsonErrorCode::LoneTrailingSurrogate: return "lone trailing surrogate in hex escape";
        case JsonErrorCode::ControlCharacterInString:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case JsonErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case JsonErrorCode::KeyMustBeString: return "key must be a string";
        case JsonErrorCode::ExpectedColon: return "expected `:`";
        case JsonErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case JsonErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case JsonErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
        case JsonErrorCode::DuplicateKey: return "duplicate key";
        case JsonErrorCode::TrailingCharacters: return "trailing characters";
        case JsonErrorCode::WrongType: return "value of another type";
    }
    // Reached only for a value outside the codes named above.
    return "invalid JSON";
}

// Skips blanks and returns the next byte, or '\0' at the end of the text; callers treat '\0' as
// the end.
char json_peek(JsonCursor& cursor) {
    while (cursor.pos < cursor.text.size() && is_blank(cursor.text[cursor.pos])) ++cursor.pos;
    return cursor.pos < cursor.text.size() ? cursor.text[cursor.pos] : '\0';
}

bool json_at_end(JsonCursor& cursor) {
    json_peek(cursor);
    return cursor.pos == cursor.text.size();
}

// After the top-level value only blanks may remain; otherwise the error points at the first other
// byte.
JsonResult<Unit> json_finish(JsonCursor& cursor) {
    if (json_at_end(cursor)) return Unit{};
    return error_here(cursor, JsonErrorCode::TrailingCharacters);
}

JsonResult<Unit> json_open_object(JsonCursor& cursor) { return open_container(cursor, '{'); }

JsonResult<Unit> json_open_array(JsonCursor& cursor) { return open_container(cursor, '['); }

// Unlike skipping, this decodes the key into a string and reports running out of text against the
// object.
JsonResult<std::optional<std::string>> json_next_key(JsonCursor& cursor) {
    auto key = next_key(cursor, JsonErrorCode::EofWhileParsingObject);
    if (!key) return fail(key.error());
    if (!*key) return std::optional<std::string>();
    return std::optional<std::string>(decode_checked_string(**key));
}

JsonResult<bool> json_next_element(JsonCursor& cursor) {
    return next_element(cursor, JsonErrorCode::EofWhileParsingList);
}

JsonResult<std::string> json_read_string(JsonCursor& cursor) {
    const char c = json_peek(cursor);
    if (c != '"') {
        return error_here(cursor, c == '\0' ? JsonErrorCode::EofWhileParsingValue : JsonErrorCode::WrongType);
    }
    std::string out;
    // Unlike the check in start_value, this decodes escapes into `out`.
    if (auto scanned = scan_string(cursor, &out); !scanned) return fail(scanned.error());
    return out;
}

// Returns the number's text; json_integer converts it when an integer is wanted.
JsonResult<std::string_view> json_read_number(JsonCursor& cursor) {
    const char c = json_peek(cursor);
    if (!starts_number(c)) {
        return error_here(cursor, c == '\0' ? JsonErrorCode::EofWhileParsingValue : JsonErrorCode::WrongType);
    }
    return scan_number(cursor);
}

// Accepts digits only, so "1.0" or "1e3" gives nullopt, as does any value outside int64. Leading
// zeros are not refused here, so "007" gives 7.
std::optional<std::int64_t> json_integer(std::string_view number) {
    const bool negative = number.starts_with('-');
    const std::string_view digits = negative ? number.substr(1) : number;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Accumulated as a negative magnitude so that the lowest value fits.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : digits) {
        const int d = c - '0';
        // Checked before each step. lowest / 10 is -922337203685477580 and lowest % 10 is -8, so
        // with the value at lowest / 10 a last digit of 8 is still allowed and 9 is not.
        if (value < lowest / 10 || (value == lowest / 10 && -d < lowest % 10)) return std::nullopt;
        value = value * 10 - d;
    }
    if (negative) return value;
    // A positive 9223372036854775808 reaches lowest, which has no positive counterpart.
    if (value == lowest) return std::nullopt;
    return -value;
}

JsonResult<Unit> json_read_null(JsonCursor& cursor) {
    const char c = json_peek(cursor);
    if (c != 'n') {
        return error_here(cursor, c == '\0' ? JsonErrorCode::EofWhileParsingValue : JsonErrorCode::WrongType);
    }
    return scan_literal(cursor, "null");
}

// Checks one whole value with loops instead of recursion. `base` is the depth on entry;
// start_value opens or passes one value, and the inner loop closes finished containers and stops
// at the next key or element until the depth is back to `base`. The nesting depth is bounded by
// max_depth, not by the call stack.
JsonResult<Unit> json_skip_value(JsonCursor& cursor) {
    const std::size_t base = cursor.open.size();
    for (;;) {
        if (auto started = start_value(cursor); !started) return started;
        // A scalar ended or a container opened: close what is finished and
        // stop at the next member, if any.
        for (;;) {
            if (cursor.open.size() == base) return Unit{};
            if (cursor.open.back() == '{') {
                auto key = next_key(cursor, JsonErrorCode::EofWhileParsingValue);
                if (!key) return fail(key.error());
                // A key was read, so its value comes next: back to start_value.
                if (*key) break;
            } else {
                auto more = next_element(cursor, JsonErrorCode::EofWhileParsingValue);
                if (!more) return fail(more.error());
                if (*more) break;
            }
        }
    }
}

bool is_valid_json(std::string_view text, JsonOptions options) {
    JsonCursor cursor{text, options};
    // json_finish runs only when the value itself is well formed.
    return json_skip_value(cursor) && json_finish(cursor);
}

}  // namespace tarnwick
