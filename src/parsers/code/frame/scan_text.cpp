/*
 * Implements the byte-offset helpers the text scans use. Each function clamps or rejects a
 * position outside the text before it indexes. The UTF-8-aware ones decode through
 * decode_utf8_char and move views onto character starts. find_ignoring_ascii_case and
 * next_occurrence only search forward from where they stopped. A NextOccurrence keeps its last
 * answer between calls, so a caller keeps one finder per needle and asks with positions that do
 * not decrease.
 */
#include "parsers/code/frame/scan_text.h"

#include <algorithm>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// With also "." the run in a.b_c covers all five bytes.
bool is_run_byte(char c, std::string_view also) { return is_identifier_byte(c) || in_set(c, also); }

}  // namespace

bool is_identifier_byte(char c) { return is_ascii_alnum(c) || c == '_'; }

// pos marks the end of the wanted byte: pos 0 has none, and pos == size gives the last byte.
std::optional<char> byte_before(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) return std::nullopt;
    return text[pos - 1];
}

std::optional<char> byte_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    return text[pos];
}

// With no byte before, pos is a word start. With also ".", the position just after "x." is not.
bool is_word_start(std::string_view text, std::size_t pos, std::string_view also) {
    const auto before = byte_before(text, pos);
    return !before || !is_run_byte(*before, also);
}

bool follows_identifier_character(std::string_view text, std::size_t pos) {
    const auto before = byte_before(text, pos);
    if (!before) return false;
    if (is_identifier_byte(*before) || *before == '$') return true;
    // Only bytes of 0x80 and up can belong to a multi-byte letter or digit, so any other ASCII
    // byte gives false here.
    if (static_cast<unsigned char>(*before) < 0x80) return false;
    // Back over at most three continuation bytes to the character's lead byte.
    std::size_t lead = pos - 1;
    while (lead > 0 && pos - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const Utf8Char c = decode_utf8_char(text, lead);
    // The decoded character must end exactly at pos. For "é" (two bytes) and pos 2, lead steps
    // back to 0, the length is 2, 0 + 2 == 2, and é is alphabetic.
    return c.valid && lead + c.length == pos && (is_alphabetic(c.code_point) || is_numeric(c.code_point));
}

std::size_t find_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const Utf8Char c = decode_utf8_char(text, pos);
        if (c.valid && is_white_space(c.code_point)) return pos;
        pos += c.length;
    }
    return text.size();
}

std::optional<std::string_view> after_leading_keyword(std::string_view line, std::string_view keyword) {
    if (line.size() <= keyword.size() || !ascii_equal_ignoring_case(line.substr(0, keyword.size()), keyword)) {
        return std::nullopt;
    }
    // The first white space must sit right at the keyword's end. "ENVX KEY" has it at 4, not 3,
    // and is refused.
    if (find_white_space(line, keyword.size()) != keyword.size()) return std::nullopt;
    return trim_whitespace(line.substr(keyword.size()));
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    // The offset is the text size minus what trim_whitespace_start left of the rest.
    return text.size() - trim_whitespace_start(text.substr(pos)).size();
}

std::size_t skip_white_space_back(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    return trim_whitespace_end(text.substr(0, end)).size();
}

std::size_t skip_bytes(std::string_view text, std::size_t pos, std::string_view bytes) {
    while (pos < text.size() && in_set(text[pos], bytes)) ++pos;
    return std::min(pos, text.size());
}

std::size_t skip_bytes_back(std::string_view text, std::size_t end, std::string_view bytes) {
    end = std::min(end, text.size());
    while (end > 0 && in_set(text[end - 1], bytes)) --end;
    return end;
}

std::string_view identifier_run(std::string_view text, std::size_t pos, std::string_view also) {
    if (pos >= text.size()) return {};
    std::size_t end = pos;
    while (end < text.size() && is_run_byte(text[end], also)) ++end;
    return text.substr(pos, end - pos);
}

std::string_view identifier_run_back(std::string_view text, std::size_t end, std::string_view also) {
    end = std::min(end, text.size());
    std::size_t start = end;
    while (start > 0 && is_run_byte(text[start - 1], also)) --start;
    return text.substr(start, end - start);
}

std::string_view text_before(std::string_view text, std::size_t pos, std::size_t max_bytes) {
    pos = std::min(pos, text.size());
    // start never goes below zero: pos 3 with max_bytes 10 gives 0.
    std::size_t start = pos - std::min(pos, max_bytes);
    // Step forward off continuation bytes so the view starts on a character.
    while (start < pos && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start, pos - start);
}

std::string_view text_after(std::string_view text, std::size_t pos, std::size_t max_bytes) {
    if (pos >= text.size()) return {};
    return utf8_prefix(text.substr(pos), max_bytes);
}

std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view pattern, std::size_t from) {
    // An empty pattern, a start past the end, or too little text left all give npos at once.
    if (pattern.empty() || from > text.size() || text.size() - from < pattern.size()) return std::string_view::npos;
    // The candidates are the places of the first byte in either case, each
    // case found by a byte search that resumes past the candidate it gave.
    constexpr std::size_t npos = std::string_view::npos;
    const char lower = ascii_lower(pattern[0]);
    const char upper = ascii_upper(pattern[0]);
    const std::size_t last_start = text.size() - pattern.size();
    std::size_t next_lower = text.find(lower, from);
    // When the first byte has no case (a digit, '/'), lower equals upper and only one search runs.
    std::size_t next_upper = lower == upper ? npos : text.find(upper, from);
    while (true) {
        const std::size_t pos = std::min(next_lower, next_upper);
        // Candidates only grow, and one past last_start cannot hold the pattern, so the search
        // ends there.
        if (pos == npos || pos > last_start) return npos;
        std::size_t k = 1;
        while (k < pattern.size() && ascii_lower(text[pos + k]) == ascii_lower(pattern[k])) ++k;
        if (k == pattern.size()) return pos;
        // Only the search that gave this candidate moves on. For "Get" in "xgxGet", lower finds 1
        // and upper finds 3; 1 fails at 'x', lower moves to npos, and 3 matches.
        if (pos == next_lower) {
            next_lower = text.find(lower, pos + 1);
        } else {
            next_upper = text.find(upper, pos + 1);
        }
    }
}

std::string upper_case_first(std::string_view word) {
    if (word.empty()) return {};
    const Utf8Char first = decode_utf8_char(word, 0);
    // For "éa" the result is "Éa".
    std::string out = first.valid ? upper_case_of(first.code_point) : std::string(word.substr(0, 1));
    out.append(word.substr(first.length));
    return out;
}

std::size_t next_occurrence(NextOccurrence& finder, std::size_t from) {
    // A stored npos answers every later position, and a stored offset at or after from is still
    // the first one there, so no search runs.
    if (finder.searched && (finder.found == std::string_view::npos || finder.found >= from)) return finder.found;
    finder.searched = true;
    // An empty needle is never searched and answers npos.
    finder.found = finder.needle.empty() ? std::string_view::npos : finder.text.find(finder.needle, from);
    return finder.found;
}

}  // namespace tarnwick
