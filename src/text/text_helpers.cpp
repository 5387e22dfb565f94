/*
 * Folds ASCII letter case, reads a bounded run of leading decimal digits, joins qualified-name
 * pieces with "::", steps through UTF-8 text, and escapes control characters into a caller's
 * string. The UTF-8 helpers move forward by the length decode_utf8_char gives, so counting,
 * slicing and cutting all share its character boundaries.
 */
#include "text/text_helpers.h"

#include "text/unicode_text.h"

namespace tarnwick {

// ---- ASCII letter case ----

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    // Texts of different length never match. Only ASCII letters fold, so the bytes of other UTF-8
    // characters must be identical.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// ---- numbers ----

std::string_view leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_ascii_digit(text[n])) ++n;
    return text.substr(0, n);
}

std::optional<std::uint32_t> leading_u32(std::string_view text) {
    const std::string_view digits = leading_digits(text);
    if (digits.empty()) return std::nullopt;
    // A 64-bit sum holds value*10+9 for any value up to 0xFFFFFFFF, so checking after each digit
    // catches the first one past 32 bits. "4294967295" gives 4294967295, "4294967296" gives none,
    // and "0007x" gives 7.
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// ---- qualified names ----

std::string replace_char_with_path_sep(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == c) {
            // Each occurrence of c becomes two bytes: "a.b.c" with '.' gives "a::b::c".
            out += "::";
        } else {
            out += ch;
        }
    }
    return out;
}

std::string join_with_path_sep(std::span<const std::string_view> pieces) {
    // One two-byte separator goes between each pair of pieces. Pieces of sizes 1, 2 and 3 reserve
    // 4 + 6 = 10 bytes.
    std::size_t size = pieces.empty() ? 0 : 2 * (pieces.size() - 1);
    for (const std::string_view piece : pieces) size += piece.size();
    std::string joined;
    joined.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined += "::";
        joined += pieces[i];
    }
    return joined;
}

// ---- UTF-8 characters ----

std::size_t utf8_char_length(std::string_view text, std::size_t at) {
    return decode_utf8_char(text, at).length;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8_char_length(text, at)) ++count;
    return count;
}

std::string_view utf8_char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    return text.substr(at, utf8_char_length(text, at));
}

CharPrefix utf8_first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < max_chars && at < text.size(); ++count) {
        at += utf8_char_length(text, at);
    }
    // The flag says text remains past the prefix. A max_chars of 0 gives an empty prefix, with
    // true for any non-empty text.
    return {text.substr(0, at), at < text.size()};
}

namespace {

void append_unicode_escape(std::string& out, unsigned code) {
    constexpr std::string_view digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
}

// The length of the escaped character at `at` and its code point, or 0
// when the character there stays as it is.
std::size_t escaped_char_at(std::string_view text, std::size_t at, unsigned& code) {
    // The cast makes bytes 0x80 and above compare as positive values.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
        code = byte;
        return 1;
    }
    // C1 controls: U+0080..U+009F, as C2 80..C2 9F.
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) {
            // A C1 control's code point equals its second byte: C2 9B is U+009B.
            code = next;
            return 2;
        }
    }
    // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
    if (byte == 0xE2 && at + 2 < text.size() && text[at + 1] == '\x80' &&
        (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
        code = text[at + 2] == '\xA8' ? 0x2028 : 0x2029;
        return 3;
    }
    return 0;
}

}  // namespace

void append_escaped_controls(std::string& out, std::string_view text) {
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        unsigned code = 0;
        const std::size_t length = escaped_char_at(text, at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        // The unchanged bytes since the last escape go out in one append, not one byte at a time.
        out.append(text.substr(copied, at - copied));
        if (code == '\n') out += "\\n";
        else if (code == '\r') out += "\\r";
        else if (code == '\t') out += "\\t";
        else append_unicode_escape(out, code);
        at += length;
        copied = at;
    }
    // Appends the text after the last escape, or the whole text when nothing was escaped.
    out.append(text.substr(copied));
}

}  // namespace tarnwick
