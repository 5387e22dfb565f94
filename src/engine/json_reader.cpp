#include "engine/json_reader.h"

#include <cstdint>
#include <set>

namespace tarnwick {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool take_literal(JsonCursor& cursor, std::string_view word) {
    if (cursor.text.substr(cursor.pos, word.size()) != word) return false;
    cursor.pos += word.size();
    return true;
}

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
    if (*first >= 0xDC00 && *first <= 0xDFFF) return std::nullopt;
    if (*first < 0xD800 || *first > 0xDBFF) return first;
    if (!take_literal(cursor, "\\u")) return std::nullopt;
    const auto second = read_hex4(cursor);
    if (!second || *second < 0xDC00 || *second > 0xDFFF) return std::nullopt;
    return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
}

bool skip_number(JsonCursor& cursor) {
    const std::string_view t = cursor.text;
    std::size_t& i = cursor.pos;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !is_digit(t[i])) return false;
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
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= t.size() || !is_digit(t[i])) return false;
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    return true;
}

bool skip_object(JsonCursor& cursor) {
    if (!json_open(cursor, '{')) return false;
    std::set<std::string> seen;
    bool first = true;
    std::string key;
    for (;;) {
        const JsonStep step = json_next_key(cursor, first, key);
        if (step == JsonStep::End) return true;
        if (step == JsonStep::Error) return false;
        if (!seen.insert(key).second) return false;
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

std::optional<std::string> json_read_string(JsonCursor& cursor) {
    if (json_peek(cursor) != '"') return std::nullopt;
    ++cursor.pos;
    std::string out;
    for (;;) {
        if (cursor.pos >= cursor.text.size()) return std::nullopt;
        const char c = cursor.text[cursor.pos++];
        if (c == '"') return out;
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (cursor.pos >= cursor.text.size()) return std::nullopt;
        switch (cursor.text[cursor.pos++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const auto code = read_unicode_escape(cursor);
                if (!code) return std::nullopt;
                append_utf8(out, *code);
                break;
            }
            default: return std::nullopt;
        }
    }
}

bool json_take_null(JsonCursor& cursor) {
    json_peek(cursor);
    return take_literal(cursor, "null");
}

bool json_skip_value(JsonCursor& cursor) {
    switch (json_peek(cursor)) {
        case '{': return skip_object(cursor);
        case '[': return skip_array(cursor);
        case '"': return json_read_string(cursor).has_value();
        case 't': return take_literal(cursor, "true");
        case 'f': return take_literal(cursor, "false");
        case 'n': return take_literal(cursor, "null");
        default: return skip_number(cursor);
    }
}

bool json_open(JsonCursor& cursor, char bracket) {
    if (json_peek(cursor) != bracket || cursor.depth >= json_max_depth) return false;
    ++cursor.pos;
    ++cursor.depth;
    return true;
}

JsonStep json_next_key(JsonCursor& cursor, bool& first, std::string& key) {
    const char c = json_peek(cursor);
    if (c == '}') {
        ++cursor.pos;
        --cursor.depth;
        return JsonStep::End;
    }
    if (!first) {
        if (c != ',') return JsonStep::Error;
        ++cursor.pos;
    }
    first = false;
    auto text = json_read_string(cursor);
    if (!text || json_peek(cursor) != ':') return JsonStep::Error;
    ++cursor.pos;
    key = std::move(*text);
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
        if (json_peek(cursor) == ']') return JsonStep::Error;  // no trailing comma
    }
    first = false;
    return JsonStep::Item;
}

bool is_valid_json(std::string_view text) {
    JsonCursor cursor{text};
    return json_skip_value(cursor) && json_at_end(cursor);
}

}  // namespace tarnwick
