#include "text/terminal_text.h"

#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

void append_hex(std::string& out, std::string_view prefix, char32_t value, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex_digits[(value >> shift) & 0xFu];
}

// Characters outside C0, DEL and C1 that still change how a line reads: the
// separators some terminals and editors break lines at, and the Bidi_Control
// characters, which reorder what follows them.
bool is_invisible_format_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char ch = decode_utf8_char(text, pos);
        const char32_t c = ch.code_point;
        if (!ch.valid) {
            append_hex(out, "\\x", c, 2);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex(out, "\\x", c, 2);
        } else if ((c >= 0x80 && c <= 0x9F) || is_invisible_format_control(c)) {
            append_hex(out, "\\u", c, 4);
        } else {
            out.append(text.substr(pos, ch.length));
        }
        pos += ch.length;
    }
    return out;
}

}  // namespace tarnwick
