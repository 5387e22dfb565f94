/*
 * Decodes, validates, classifies and case-maps UTF-8 text using sorted tables from
 * unicode_tables.inc. Property queries binary-search kPropertyStarts, whose entries pack a start
 * code point above an 8-bit property mask. Case mapping first looks for a multi-character entry
 * and otherwise applies a ranged delta. The public functions walk text with decode_utf8_char,
 * advancing by each character's length and copying invalid bytes through unchanged, while trimming
 * peels one white-space character at a time from either end.
 */
#include "text/unicode_text.h"

#include <array>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tarnwick {
namespace {

// A run from first to last inclusive in which every stride-th code point, counted from first, maps
// to itself plus delta; map_single's search needs the ranges sorted by first.
struct CaseRange {
    char32_t first;
    char32_t last;
    std::uint32_t stride;  // 1, or 2 for alternating upper/lower pairs
    std::int32_t delta;
};

// One character whose mapping is up to three characters; find_multi's lower_bound needs the tables
// sorted by from.
struct MultiMapping {
    char32_t from;
    char32_t to[3];  // unused places are 0
};

#include "text/unicode_tables.inc"

// Excludes surrogates U+D800 to U+DFFF and anything above U+10FFFF, so table look-ups and encoding
// only see values UTF-8 can carry.
bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::uint32_t properties_of(char32_t c) {
    if (!is_scalar_value(c)) return 0;
    // Setting the low byte to 0xFF makes the key compare above any entry with the same start, so
    // upper_bound lands just past the range holding c; for example, c = 0x41 gives the key 0x41FF.
    const std::uint32_t key = (static_cast<std::uint32_t>(c) << 8) | 0xFF;
    const auto* after = std::upper_bound(std::begin(kPropertyStarts), std::end(kPropertyStarts), key);
    // c comes before the first range start, so it has no properties.
    if (after == std::begin(kPropertyStarts)) return 0;
    return *(after - 1) & 0xFF;
}

// The one-character mapping of c, or c itself.
char32_t map_single(char32_t c, const CaseRange* begin, const CaseRange* end) {
    // upper_bound finds the first range starting after c; the range before it is the only one that
    // can contain c.
    const auto* after = std::upper_bound(begin, end, c, [](char32_t value, const CaseRange& r) {
        return value < r.first;
    });
    if (after == begin) return c;
    const CaseRange& r = *(after - 1);
    // In a stride-2 range only even offsets from first map; with first = 0x100, c = 0x101 has
    // offset 1 and stays unchanged.
    if (c > r.last || (c - r.first) % r.stride != 0) return c;
    // Widening to 64 bits lets a negative delta subtract without unsigned wrap-around.
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta);
}

const MultiMapping* find_multi(char32_t c, const MultiMapping* begin, const MultiMapping* end) {
    const auto* it = std::lower_bound(begin, end, c, [](const MultiMapping& m, char32_t value) {
        return m.from < value;
    });
    return it != end && it->from == c ? it : nullptr;
}

// Marker bits in the lead byte give the length, and each continuation byte carries six bits under
// 0x80; U+00E9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void append_upper(std::string& out, char32_t c) {
    // A multi-character entry wins over the ranged simple mapping, and zero slots pad shorter
    // results.
    if (const MultiMapping* m = find_multi(c, std::begin(kUpperMulti), std::end(kUpperMulti))) {
        for (char32_t t : m->to)
            if (t != 0) append_utf8(out, t);
        return;
    }
    append_utf8(out, map_single(c, std::begin(kUpperRanges), std::end(kUpperRanges)));
}

void append_lower(std::string& out, char32_t c) {
    // Same look-up order as append_upper, against the lower-case tables.
    if (const MultiMapping* m = find_multi(c, std::begin(kLowerMulti), std::end(kLowerMulti))) {
        for (char32_t t : m->to)
            if (t != 0) append_utf8(out, t);
        return;
    }
    append_utf8(out, map_single(c, std::begin(kLowerRanges), std::end(kLowerRanges)));
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// Whether, after skipping case-ignorable characters from pos on, the next
// character is cased (an invalid byte is neither).
bool cased_follows(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const Utf8Char ch = decode_utf8_char(text, pos);
        // An invalid byte ends the search, and the answer is then "not cased".
        if (!ch.valid) return false;
        const std::uint32_t props = properties_of(ch.code_point);
        if (!(props & kCaseIgnorable)) return (props & kCased) != 0;
        pos += ch.length;
    }
    return false;
}

// Length in bytes of the white-space character starting at text[0], or 0.
std::size_t white_space_at_start(std::string_view text) {
    // Source text is mostly ASCII: one table look-up per byte there.
    static const std::array<bool, 0x80> ascii_white_space = [] {
        // Built once on first use from the same property table, so ASCII answers agree with
        // is_white_space.
        std::array<bool, 0x80> table{};
        for (char32_t c = 0; c < 0x80; ++c) table[c] = is_white_space(c);
        return table;
    }();
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80) {
        return ascii_white_space[static_cast<unsigned char>(text[0])] ? 1 : 0;
    }
    // Reached for a non-ASCII lead or for empty text; empty text decodes as invalid with length 0,
    // which gives 0.
    const Utf8Char ch = decode_utf8_char(text, 0);
    return ch.valid && is_white_space(ch.code_point) ? ch.length : 0;
}

// Length in bytes of the white-space character ending at the end of text, or 0.
std::size_t white_space_at_end(std::string_view text) {
    // Walks back at most four bytes to a non-continuation byte; for a three-byte character the
    // loop skips two continuation bytes and stops at len 3.
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
        const auto lead = static_cast<unsigned char>(text[text.size() - len]);
        if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        // Requiring the decoded length to equal len rejects a lead byte followed by too few or too
        // many bytes.
        return white_space_at_start(text.substr(text.size() - len)) == len ? len : 0;
    }
    return 0;
}

}  // namespace

Utf8Char decode_utf8_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1, true};
    const Utf8Char invalid{b0, 1, false};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t c = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads start at 0xC2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0Fu;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07u;
        // An F0 lead needs a second byte of at least 0x90; otherwise the value would fit in three
        // bytes.
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return invalid;
    }
    // Fewer bytes are left than the lead promises, so the lead alone is reported as invalid and
    // the caller advances by one.
    if (text.size() - pos < length) return invalid;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        // Only the second byte has the narrowed range; later bytes just need the 10xxxxxx form.
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return invalid;
        c = (c << 6) | (b & 0x3Fu);
    }
    return {c, length, true};
}

bool is_white_space(char32_t c) { return (properties_of(c) & kWhiteSpace) != 0; }
bool is_alphabetic(char32_t c) { return (properties_of(c) & kAlphabetic) != 0; }
bool is_numeric(char32_t c) { return (properties_of(c) & kNumeric) != 0; }
bool is_uppercase(char32_t c) { return (properties_of(c) & kUppercase) != 0; }

std::string upper_case_of(char32_t c) {
    std::string out;
    if (is_scalar_value(c)) append_upper(out, c);
    return out;
}

std::string to_upper_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char ch = decode_utf8_char(text, pos);
        // For an invalid byte, length is 1, so exactly that byte is copied.
        if (ch.valid)
            append_upper(out, ch.code_point);
        else
            out.push_back(text[pos]);
        pos += ch.length;
    }
    return out;
}

std::string to_lower_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool after_cased = false;  // the last character that is not case-ignorable was cased
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char ch = decode_utf8_char(text, pos);
        if (!ch.valid) {
            out.push_back(text[pos]);
            after_cased = false;
            pos += 1;
            continue;
        }
        // Capital sigma becomes final sigma only when a cased character came before it and none
        // follows; inside a word it takes the ordinary lower mapping.
        if (ch.code_point == kCapitalSigma && after_cased && !cased_follows(text, pos + ch.length))
            append_utf8(out, kFinalSigma);
        else
            append_lower(out, ch.code_point);
        const std::uint32_t props = properties_of(ch.code_point);
        // Case-ignorable characters leave the flag untouched, so they neither start nor end a word
        // for the sigma rule.
        if (!(props & kCaseIgnorable)) after_cased = (props & kCased) != 0;
        pos += ch.length;
    }
    return out;
}

std::string_view trim_whitespace_start(std::string_view text) {
    while (std::size_t n = white_space_at_start(text)) text.remove_prefix(n);
    return text;
}

std::string_view trim_whitespace_end(std::string_view text) {
    while (std::size_t n = white_space_at_end(text)) text.remove_suffix(n);
    return text;
}

std::string_view trim_whitespace(std::string_view text) {
    return trim_whitespace_end(trim_whitespace_start(text));
}

bool is_valid_utf8(std::string_view text) {
    // Source text is mostly ASCII: 32 or 8 bytes without a high bit are
    // skipped at once, and everything else is decoded one character at a time.
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    for (std::size_t pos = 0; pos < text.size();) {
        // OR-ing the words tests every byte's high bit at once, and memcpy reads the bytes
        // whatever their alignment.
        if (text.size() - pos >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, text.data() + pos, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & high_bits) == 0) {
                pos += 32;
                continue;
            }
        }
        if (text.size() - pos >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & high_bits) == 0) {
                pos += 8;
                continue;
            }
        }
        // A single ASCII byte left over after the word checks is skipped without decoding.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Char ch = decode_utf8_char(text, pos);
        if (!ch.valid) return false;
        pos += ch.length;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace tarnwick
