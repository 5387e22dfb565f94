/*
 * Validates and walks JSON text in place through a JsonCursor, whose pos moves past each token
 * consumed and whose depth counts the arrays and objects still open. json_open, json_next_key and
 * json_next_element let a caller walk an object or array member by member. json_skip_value checks
 * a value of any kind by recursing through skip_object and skip_array, which use those same steps.
 * One scanning routine serves every string, either decoding escapes into a buffer or only checking
 * them. Duplicate keys are found by collecting an object's keys in a JsonKeySet and sorting them
 * once the object closes.
 */
#include "engine/json_reader.h"

#include <cstdint>
#include <algorithm>

namespace tarnwick {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool take_literal(JsonCursor& cursor, std::string_view word) {
    if (cursor.text.substr(cursor.pos, word.size()) != word) return false;
    cursor.pos += word.size();
    return true;
}

// Example: "00e9" gives 0xE9. On a bad digit, pos has already moved past the digits read, but the
// caller then rejects the whole string.
std::optional<std::uint32_t> read_hex4(JsonCursor& cursor) {
    if (cursor.text.size() - cursor.pos < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = cursor.text[cursor.pos++];
        value <<= 4;
        if (is_digit(c)) value |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

// Example: 0xE9 is below 0x800, so it becomes the two bytes 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80
// | 0x29).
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

// After the 'u' of a \u escape: one code point, pairing surrogates.
std::optional<std::uint32_t> read_unicode_escape(JsonCursor& cursor) {
    const auto first = read_hex4(cursor);
    if (!first) return std::nullopt;
    // A low surrogate with no high surrogate before it is rejected.
    if (*first >= 0xDC00 && *first <= 0xDFFF) return std::nullopt;
    if (*first < 0xD800 || *first > 0xDBFF) return first;
    if (!take_literal(cursor, "\\u")) return std::nullopt;
    const auto second = read_hex4(cursor);
    if (!second || *second < 0xDC00 || *second > 0xDFFF) return std::nullopt;
    return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
}

// The body of a string from cursor.pos: up to and over the closing quote
// when until_quote, else to the end of the text. Escapes are decoded into
// out when it is given, and only checked otherwise.
bool scan_string_body(JsonCursor& cursor, std::string* out, bool until_quote) {
    for (;;) {
        // When until_quote is false, as in json_unescape, reaching the end is success; otherwise
        // the string was never closed.
        if (cursor.pos >= cursor.text.size()) return !until_quote;
        const char c = cursor.text[cursor.pos++];
        if (c == '"') return until_quote;
        // Raw control bytes are not allowed inside a JSON string; they must be escaped.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            if (out) *out += c;
            continue;
        }
        // A backslash as the last byte of the text has nothing to escape.
        if (cursor.pos >= cursor.text.size()) return false;
        char decoded = 0;
        switch (cursor.text[cursor.pos++]) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': {
                const auto code = read_unicode_escape(cursor);
                if (!code) return false;
                if (out) append_utf8(*out, *code);
                // continue skips the one-byte append below, because this escape may produce up to
                // four bytes.
                continue;
            }
            default: return false;
        }
        if (out) *out += decoded;
    }
}

bool skip_number(JsonCursor& cursor) {
    const std::string_view t = cursor.text;
    std::size_t& i = cursor.pos;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !is_digit(t[i])) return false;
    // A leading zero stands alone, so "012" stops after the "0" and leaves "12" for the caller to
    // reject.
    if (t[i] == '0') {
        ++i;
    } else {
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (i >= t.size() || !is_digit(t[i])) return false;
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    // Example: "-0.5e+3" is accepted, but "1." and "1e" are not, because a digit must follow the
    // point or the exponent sign.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= t.size() || !is_digit(t[i])) return false;
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    return true;
}

// Each object gets its own key set. Keys are compared only after every member has been checked,
// and the raw key views point into cursor.text.
bool skip_object(JsonCursor& cursor) {
    if (!json_open(cursor, '{')) return false;
    JsonKeySet keys;
    bool first = true;
    std::string_view key;
    for (;;) {
        const JsonStep step = json_next_key(cursor, first, key);
        // On End, json_next_key has already consumed the '}' and lowered depth.
        if (step == JsonStep::End) return json_keys_unique(keys);
        if (step == JsonStep::Error) return false;
        json_key_add(keys, key);
        if (!json_skip_value(cursor)) return false;
    }
}

bool skip_array(JsonCursor& cursor) {
    if (!json_open(cursor, '[')) return false;
    bool first = true;
    for (;;) {
        const JsonStep step = json_next_element(cursor, first);
        if (step == JsonStep::End) return true;
        if (step == JsonStep::Error) return false;
        if (!json_skip_value(cursor)) return false;
    }
}

}  // namespace

char json_peek(JsonCursor& cursor) {
    while (cursor.pos < cursor.text.size() && is_blank(cursor.text[cursor.pos])) ++cursor.pos;
    return cursor.pos < cursor.text.size() ? cursor.text[cursor.pos] : '\0';
}

bool json_at_end(JsonCursor& cursor) {
    json_peek(cursor);
    return cursor.pos == cursor.text.size();
}

// pos ends just past the closing quote, so the -1 leaves both quotes out of the view.
std::optional<std::string_view> json_read_raw_string(JsonCursor& cursor) {
    if (json_peek(cursor) != '"') return std::nullopt;
    const std::size_t begin = ++cursor.pos;
    if (!scan_string_body(cursor, nullptr, true)) return std::nullopt;
    return cursor.text.substr(begin, cursor.pos - 1 - begin);
}

std::optional<std::string> json_read_string(JsonCursor& cursor) {
    if (json_peek(cursor) != '"') return std::nullopt;
    ++cursor.pos;
    std::string out;
    if (!scan_string_body(cursor, &out, true)) return std::nullopt;
    return out;
}

// The scan's result is not checked. raw is expected to have passed json_read_raw_string, and if
// the scan stops early, out keeps whatever was decoded up to that point.
std::string json_unescape(std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    JsonCursor cursor{raw};
    std::string out;
    scan_string_body(cursor, &out, false);
    return out;
}

void json_key_add(JsonKeySet& keys, std::string_view raw_key) {
    if (raw_key.find('\\') == std::string_view::npos) {
        keys.keys.push_back(raw_key);
    } else {
        keys.keys.push_back(keys.decoded.emplace_back(json_unescape(raw_key)));
    }
}

// Sorting puts equal keys side by side, which is what adjacent_find looks for.
bool json_keys_unique(JsonKeySet& keys) {
    std::sort(keys.keys.begin(), keys.keys.end());
    return std::adjacent_find(keys.keys.begin(), keys.keys.end()) == keys.keys.end();
}

bool json_take_null(JsonCursor& cursor) {
    json_peek(cursor);
    return take_literal(cursor, "null");
}

bool json_skip_value(JsonCursor& cursor) {
    switch (json_peek(cursor)) {
        case '{': return skip_object(cursor);
        case '[': return skip_array(cursor);
        case '"': return json_read_raw_string(cursor).has_value();
        case 't': return take_literal(cursor, "true");
        case 'f': return take_literal(cursor, "false");
        case 'n': return take_literal(cursor, "null");
        // Anything else, including '\0' at the end of the text, goes to skip_number, which rejects
        // every start byte other than '-' or a digit.
        default: return skip_number(cursor);
    }
}

bool json_open(JsonCursor& cursor, char bracket) {
    // At depth 127 another bracket fails, so at most 127 levels can nest. Depth drops only when a
    // close bracket returns End.
    if (json_peek(cursor) != bracket || cursor.depth >= json_max_depth) return false;
    ++cursor.pos;
    ++cursor.depth;
    return true;
}

JsonStep json_next_key(JsonCursor& cursor, bool& first, std::string_view& key) {
    const char c = json_peek(cursor);
    if (c == '}') {
        ++cursor.pos;
        --cursor.depth;
        return JsonStep::End;
    }
    // After the first member a comma is required. A trailing comma before '}' fails because
    // json_read_raw_string then finds '}' where a key should be.
    if (!first) {
        if (c != ',') return JsonStep::Error;
        ++cursor.pos;
    }
    first = false;
    const auto raw = json_read_raw_string(cursor);
    if (!raw || json_peek(cursor) != ':') return JsonStep::Error;
    ++cursor.pos;
    key = *raw;
    return JsonStep::Item;
}

JsonStep json_next_element(JsonCursor& cursor, bool& first) {
    const char c = json_peek(cursor);
    if (c == ']') {
        ++cursor.pos;
        --cursor.depth;
        return JsonStep::End;
    }
    if (!first) {
        if (c != ',') return JsonStep::Error;
        ++cursor.pos;
        // Item consumes nothing here, so a trailing comma has to be caught explicitly, unlike in
        // objects, where reading the key catches it.
        if (json_peek(cursor) == ']') return JsonStep::Error;  // no trailing comma
    }
    first = false;
    return JsonStep::Item;
}

bool is_valid_json(std::string_view text) {
    JsonCursor cursor{text};
    // json_at_end rejects text left after the value, e.g. "1 2".
    return json_skip_value(cursor) && json_at_end(cursor);
}

}  // namespace tarnwick
