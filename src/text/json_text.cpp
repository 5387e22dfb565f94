/*
 * Turns text into JSON string form by copying runs of plain bytes in bulk and replacing only
 * quotes, backslashes and control bytes; the other two functions wrap append_json_escaped.
 */
#include "text/json_text.h"

namespace tarnwick {

void append_json_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes above 0x7F stay in the plain run, so UTF-8 passes through unchanged.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the plain run before this byte; the run restarts after it.
        out.append(text, plain_start, i - plain_start);
        plain_start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    // Copies the plain run after the last escaped byte.
    out.append(text, plain_start, text.size() - plain_start);
}

std::string json_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    append_json_escaped(out, text);
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    append_json_escaped(out, text);
    out += '"';
}

}  // namespace tarnwick
