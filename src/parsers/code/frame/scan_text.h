// Byte-safe helpers for the route scans that read a file's text rather than
// its tree. Every position is a byte offset into the text; every helper
// accepts any offset (past the end included) and never reads outside the
// text. Searches move forward only, so a scan that continues after each match
// reads the text once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// An ASCII letter, digit or '_'.
bool is_identifier_byte(char c);

// The byte just before pos, or nothing at the start of the text (or past its end).
std::optional<char> byte_before(std::string_view text, std::size_t pos);

// The byte at pos, or nothing at or past the end of the text.
std::optional<char> byte_at(std::string_view text, std::size_t pos);

// Whether the match at pos is not glued to a preceding identifier byte: pos
// is at the start of the text or the byte before it is not one of
// is_identifier_byte (nor one of `also`, e.g. "." for "not after a dot").
bool is_word_start(std::string_view text, std::size_t pos, std::string_view also = {});

// Whether the character that ends just before pos continues an identifier:
// an ASCII letter, digit, '_' or '$', or a Unicode letter or digit (decoded
// from the UTF-8 bytes before pos). False at the start of the text.
bool follows_identifier_character(std::string_view text, std::size_t pos);

// The offset after the Unicode White_Space characters that start at pos
// (pos itself when none; never more than text.size()).
std::size_t skip_white_space(std::string_view text, std::size_t pos);

// The offset of the first Unicode White_Space character at or after pos
// (text.size() when there is none).
std::size_t find_white_space(std::string_view text, std::size_t pos);

// The text after a leading keyword (ASCII letters in any case) and the
// Unicode White_Space that must follow it, trimmed; none when the line does
// not begin with the keyword as a word ("ENV\u00a0KEY=v" gives "KEY=v").
std::optional<std::string_view> after_leading_keyword(std::string_view line, std::string_view keyword);

// The offset before the Unicode White_Space characters that end at end
// (end itself when none; end is clamped to text.size()).
std::size_t skip_white_space_back(std::string_view text, std::size_t end);

// The offset after the bytes from pos on that are in `bytes` (an ASCII set
// such as " \t\r\n" or ")").
std::size_t skip_bytes(std::string_view text, std::size_t pos, std::string_view bytes);

// The offset before the bytes ending at end that are in `bytes`.
std::size_t skip_bytes_back(std::string_view text, std::size_t end, std::string_view bytes);

// The run of identifier bytes (is_identifier_byte, plus the bytes of `also`)
// that starts at pos; empty when none.
std::string_view identifier_run(std::string_view text, std::size_t pos, std::string_view also = {});

// The run of identifier bytes (and `also`) that ends at end; empty when none.
std::string_view identifier_run_back(std::string_view text, std::size_t end, std::string_view also = {});

// Bounded look-back and look-ahead: at most max_bytes of the text before pos
// (resp. from pos on), never splitting a UTF-8 character of valid text.
std::string_view text_before(std::string_view text, std::size_t pos, std::size_t max_bytes);
std::string_view text_after(std::string_view text, std::size_t pos, std::size_t max_bytes);

// The first occurrence of pattern at or after from, ASCII letters compared
// without regard to case; npos when none (or when the pattern is empty).
std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view pattern, std::size_t from);

// Calls visit(pos) for every occurrence of pattern, left to right. visit
// returns the offset to search on from; an offset at or before pos is taken
// as pos + 1, so the scan always moves forward. An empty pattern matches
// nothing.
template <class Visit>
void for_each_occurrence(std::string_view text, std::string_view pattern, Visit&& visit) {
    if (pattern.empty()) return;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t pos = text.find(pattern, from);
        if (pos == std::string_view::npos) return;
        const std::size_t next = visit(pos);
        from = next > pos ? next : pos + 1;
    }
}

// The next occurrence of a needle at or after a position, remembered so
// that a scan asking again and again with growing positions reads the text
// once: a found offset is reused while it lies at or after the position asked
// for, and "none" stays none for every later position. Positions asked for
// must not decrease.
struct NextOccurrence {
    std::string_view text;
    std::string_view needle;
    std::size_t found = 0;
    bool searched = false;
};

// The offset of the next occurrence at or after from; npos when none.
std::size_t next_occurrence(NextOccurrence& finder, std::size_t from);

// The word with its first character replaced by its full Unicode upper-case
// mapping (which may be several characters: "ßa" gives "SSa"); the rest is
// kept. An invalid first byte is kept as it is.
std::string upper_case_first(std::string_view word);

}  // namespace tarnwick
