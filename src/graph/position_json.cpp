#include "graph/position_json.h"

#include <limits>
#include <vector>

namespace tarnwick {
namespace {

struct Reader {
    std::string_view s;
    std::size_t i = 0;

    bool at_end() const { return i >= s.size(); }
    char peek() const { return s[i]; }
    void skip_ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
};

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool read_hex4(Reader& r, std::uint32_t& out) {
    if (r.s.size() - r.i < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = r.s[r.i++];
        out <<= 4;
        if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return false;
    }
    return true;
}

// At an opening quote; decodes into `out`.
bool read_string(Reader& r, std::string& out) {
    out.clear();
    ++r.i;
    while (!r.at_end()) {
        const char c = r.s[r.i++];
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (r.at_end()) return false;
        const char e = r.s[r.i++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!read_hex4(r, cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // lone low surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (r.s.size() - r.i < 2 || r.s[r.i] != '\\' || r.s[r.i + 1] != 'u') return false;
                    r.i += 2;
                    if (!read_hex4(r, low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default: return false;
        }
    }
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Validates a number; `integer` is set when it has no fraction or exponent
// and fits a signed 64-bit value.
bool read_number(Reader& r, std::optional<std::int64_t>& integer) {
    integer.reset();
    const bool negative = r.s[r.i] == '-';
    if (negative) ++r.i;
    if (r.at_end() || !is_digit(r.peek())) return false;
    const std::size_t digits_begin = r.i;
    if (r.peek() == '0') {
        ++r.i;
    } else {
        while (!r.at_end() && is_digit(r.peek())) ++r.i;
    }
    const std::size_t digits_end = r.i;
    bool plain = true;
    if (!r.at_end() && r.peek() == '.') {
        plain = false;
        ++r.i;
        if (r.at_end() || !is_digit(r.peek())) return false;
        while (!r.at_end() && is_digit(r.peek())) ++r.i;
    }
    if (!r.at_end() && (r.peek() == 'e' || r.peek() == 'E')) {
        plain = false;
        ++r.i;
        if (!r.at_end() && (r.peek() == '+' || r.peek() == '-')) ++r.i;
        if (r.at_end() || !is_digit(r.peek())) return false;
        while (!r.at_end() && is_digit(r.peek())) ++r.i;
    }
    if (!plain) return true;
    // Accumulate as a negative magnitude so that INT64_MIN fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = digits_begin; k < digits_end; ++k) {
        const int d = r.s[k] - '0';
        if (value < lowest / 10 || (value == lowest / 10 && -d < lowest % 10)) return true;
        value = value * 10 - d;
    }
    if (!negative) {
        if (value == lowest) return true;
        value = -value;
    }
    integer = value;
    return true;
}

bool read_literal(Reader& r, std::string_view word) {
    if (r.s.substr(r.i, word.size()) != word) return false;
    r.i += word.size();
    return true;
}

enum class ValueKind { String, Integer, Other };

}  // namespace

std::optional<PositionMembers> read_position_members(std::string_view text) {
    Reader r{text};
    PositionMembers members;
    std::vector<char> stack;  // '{' or '['
    std::string key;          // key of the current top-level member
    std::string string_value;
    std::optional<std::int64_t> integer_value;
    ValueKind kind = ValueKind::Other;

    // Records a completed value that belongs to a top-level member.
    auto complete_member = [&] {
        if (stack.size() != 1 || stack[0] != '{') return;
        if (key == "file") {
            if (kind == ValueKind::String) members.file = string_value;
            else members.file.reset();
        } else if (key == "start_line") {
            if (kind == ValueKind::Integer) members.start_line = integer_value;
            else members.start_line.reset();
        }
    };
    auto read_key = [&]() -> bool {
        r.skip_ws();
        if (r.at_end() || r.peek() != '"') return false;
        if (!read_string(r, string_value)) return false;
        if (stack.size() == 1) key = string_value;
        r.skip_ws();
        if (r.at_end() || r.peek() != ':') return false;
        ++r.i;
        return true;
    };

    bool want_value = true;
    while (true) {
        if (want_value) {
            r.skip_ws();
            if (r.at_end()) return std::nullopt;
            const char c = r.peek();
            if (c == '{' || c == '[') {
                ++r.i;
                r.skip_ws();
                const char close = c == '{' ? '}' : ']';
                if (!r.at_end() && r.peek() == close) {
                    ++r.i;
                    kind = ValueKind::Other;
                } else {
                    stack.push_back(c);
                    if (c == '{' && !read_key()) return std::nullopt;
                    continue;
                }
            } else if (c == '"') {
                if (!read_string(r, string_value)) return std::nullopt;
                kind = ValueKind::String;
            } else if (c == '-' || is_digit(c)) {
                if (!read_number(r, integer_value)) return std::nullopt;
                kind = integer_value ? ValueKind::Integer : ValueKind::Other;
            } else if (read_literal(r, "true") || read_literal(r, "false") || read_literal(r, "null")) {
                kind = ValueKind::Other;
            } else {
                return std::nullopt;
            }
            want_value = false;
            complete_member();
        }
        // A value just ended: continue or close its container.
        r.skip_ws();
        if (stack.empty()) break;
        if (r.at_end()) return std::nullopt;
        const char c = r.s[r.i++];
        if (c == ',') {
            if (stack.back() == '{' && !read_key()) return std::nullopt;
            want_value = true;
        } else if ((c == '}' && stack.back() == '{') || (c == ']' && stack.back() == '[')) {
            stack.pop_back();
            kind = ValueKind::Other;
            complete_member();
        } else {
            return std::nullopt;
        }
    }
    if (!r.at_end()) return std::nullopt;
    return members;
}

}  // namespace tarnwick
