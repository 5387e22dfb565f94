/*
 * Scans source text by bytes and by UTF-8 characters: the place of identifiers and white space,
 * lines, trimming, quoted literals, balanced brackets, and searches for one or many fixed
 * patterns. Offsets are byte offsets into a caller's string_view, and most results are views into
 * it, so the text must outlive them. Three kinds of state carry work from one call to the next. A
 * ForwardSearch remembers its last answer, and a BracketMatcher fills a table of matched brackets
 * as it scans. A PatternSet holds the filters that make_pattern_set builds once and that
 * scan_patterns uses for any_occurs, first_occurrences and all_occurrences. Searches and matchers
 * gain most when they are asked with start offsets that only grow.
 */
#include "text/text_scan.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// A run byte is an ASCII letter, digit or underscore, or any byte of `also`, so a caller can widen
// identifier runs with bytes such as '.' or '$' without writing another scanner.
bool is_run_byte(char c, std::string_view also) { return is_identifier_byte(c) || in_set(c, also); }

}  // namespace

// Only ASCII bytes count here; the bytes of multi-byte UTF-8 characters never do, and
// follows_identifier_character handles those by decoding.
bool is_identifier_byte(char c) { return is_ascii_alnum(c) || c == '_'; }

std::optional<char> byte_before(std::string_view text, std::size_t pos) {
    // pos may equal text.size(), which gives the last byte; pos 0 or anything past the end gives
    // none.
    if (pos == 0 || pos > text.size()) return std::nullopt;
    return text[pos - 1];
}

std::optional<char> byte_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    return text[pos];
}

// True at the start of the text or after any byte that is not a run byte; only the byte before pos
// is looked at, so pos itself need not begin a word.
bool is_word_start(std::string_view text, std::size_t pos, std::string_view also) {
    const auto before = byte_before(text, pos);
    return !before || !is_run_byte(*before, also);
}

// Whether the character ending just before pos is an identifier character: an ASCII letter, digit,
// '_' or '$', or a decoded non-ASCII character that is alphabetic or numeric.
bool follows_identifier_character(std::string_view text, std::size_t pos) {
    const auto before = byte_before(text, pos);
    if (!before) return false;
    if (is_identifier_byte(*before) || *before == '$') return true;
    // Any other ASCII byte settles the answer as false; only bytes of 0x80 and up need decoding.
    if (static_cast<unsigned char>(*before) < 0x80) return false;
    // Back over at most three continuation bytes to the character's lead byte.
    std::size_t lead = pos - 1;
    while (lead > 0 && pos - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const Utf8Char c = decode_utf8_char(text, lead);
    // The decoded character must end exactly at pos; if pos falls inside a character, or the bytes
    // before it are not well formed, the answer is false.
    return c.valid && lead + c.length == pos && (is_alphabetic(c.code_point) || is_numeric(c.code_point));
}

// Steps one decoded character at a time, so a white-space byte is never taken from inside a
// multi-byte character; gives text.size() when nothing is found or pos is already past the end.
std::size_t find_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const Utf8Char c = decode_utf8_char(text, pos);
        if (c.valid && is_white_space(c.code_point)) return pos;
        pos += c.length;
    }
    return text.size();
}

std::optional<std::string_view> after_leading_keyword(std::string_view line, std::string_view keyword) {
    // The line must be longer than the keyword, start with it in any ASCII case and go on with
    // white space: "IMPORT  x" with "import" gives "x", while "imports x" and a bare "import" give
    // none.
    if (line.size() <= keyword.size() || !ascii_equal_ignoring_case(line.substr(0, keyword.size()), keyword)) {
        return std::nullopt;
    }
    // find_white_space returns keyword.size() only when the character right after the keyword is
    // Unicode white space.
    if (find_white_space(line, keyword.size()) != keyword.size()) return std::nullopt;
    return trim_whitespace(line.substr(keyword.size()));
}

// Gives the first offset at or after pos that is not white space, or text.size(), by measuring the
// trimmed suffix: in "ab  c" from 2 the suffix "  c" trims to "c", and 5 - 1 gives 4.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    return text.size() - trim_whitespace_start(text.substr(pos)).size();
}

// Gives the offset just past the last non-white-space byte before end, or 0 when only white space
// comes before it; end is clamped to the text first.
std::size_t skip_white_space_back(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    return trim_whitespace_end(text.substr(0, end)).size();
}

std::size_t skip_bytes(std::string_view text, std::size_t pos, std::string_view bytes) {
    while (pos < text.size() && in_set(text[pos], bytes)) ++pos;
    // A pos that starts past the end comes back as text.size().
    return std::min(pos, text.size());
}

std::size_t skip_bytes_back(std::string_view text, std::size_t end, std::string_view bytes) {
    end = std::min(end, text.size());
    while (end > 0 && in_set(text[end - 1], bytes)) --end;
    return end;
}

// The run of run bytes that starts at pos; it is empty when pos is past the end or its byte is not
// a run byte.
std::string_view identifier_run(std::string_view text, std::size_t pos, std::string_view also) {
    if (pos >= text.size()) return {};
    std::size_t end = pos;
    while (end < text.size() && is_run_byte(text[end], also)) ++end;
    return text.substr(pos, end - pos);
}

// The run that ends at end, read backward: in "x = a.b" with also "." and end 7 the run is "a.b".
std::string_view identifier_run_back(std::string_view text, std::size_t end, std::string_view also) {
    end = std::min(end, text.size());
    std::size_t start = end;
    while (start > 0 && is_run_byte(text[start - 1], also)) --start;
    return text.substr(start, end - start);
}

// Up to max_bytes bytes ending at pos. The view can come out shorter because it never starts on a
// continuation byte: with pos 10 and max_bytes 4 it starts at 6, or later if the bytes from 6 on
// belong to an earlier character.
std::string_view text_before(std::string_view text, std::size_t pos, std::size_t max_bytes) {
    pos = std::min(pos, text.size());
    // Taking the minimum keeps the start from going below zero; near the start of the text it
    // gives 0.
    std::size_t start = pos - std::min(pos, max_bytes);
    // Step forward off continuation bytes so the view starts on a character.
    while (start < pos && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start, pos - start);
}

std::string_view text_after(std::string_view text, std::size_t pos, std::size_t max_bytes) {
    // A pos at or past the end gives an empty view before any prefix is taken.
    if (pos >= text.size()) return {};
    return utf8_prefix(text.substr(pos), max_bytes);
}

std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view pattern, std::size_t from) {
    // An empty pattern, a start past the end, or too little text left for the pattern gives npos
    // at once.
    if (pattern.empty() || from > text.size() || text.size() - from < pattern.size()) return std::string_view::npos;
    // The candidates are the places of the first byte in either case, each
    // case found by a byte search that resumes past the candidate it gave.
    constexpr std::size_t npos = std::string_view::npos;
    // The candidates are the places of the first byte in either case. For a non-letter both cases
    // are the same byte, so only one byte search runs and next_upper stays npos.
    const char lower = ascii_lower(pattern[0]);
    const char upper = ascii_upper(pattern[0]);
    // last_start is the last offset where the whole pattern still fits. Candidates only grow, so
    // the first candidate beyond it ends the search.
    const std::size_t last_start = text.size() - pattern.size();
    std::size_t next_lower = text.find(lower, from);
    std::size_t next_upper = lower == upper ? npos : text.find(upper, from);
    while (true) {
        const std::size_t pos = std::min(next_lower, next_upper);
        if (pos == npos || pos > last_start) return npos;
        // The candidate's first byte already matches in one case, so the comparison starts at the
        // second byte.
        std::size_t k = 1;
        while (k < pattern.size() && ascii_lower(text[pos + k]) == ascii_lower(pattern[k])) ++k;
        if (k == pattern.size()) return pos;
        // Only the byte search that gave the failed candidate moves on; the other still holds its
        // own next candidate. Example: "xFoo" with "foo" finds no 'f' and an 'F' at 1, compares
        // "oo" and returns 1.
        if (pos == next_lower) {
            next_lower = text.find(lower, pos + 1);
        } else {
            next_upper = text.find(upper, pos + 1);
        }
    }
}

// Only the first character goes through upper_case_of. A first byte that does not decode is copied
// as it is, and the rest of the word follows unchanged.
std::string upper_case_first(std::string_view word) {
    if (word.empty()) return {};
    const Utf8Char first = decode_utf8_char(word, 0);
    std::string out = first.valid ? upper_case_of(first.code_point) : std::string(word.substr(0, 1));
    out.append(word.substr(first.length));
    return out;
}



// npos when from is past the end; otherwise this is the plain byte search, in which an empty
// needle is found at from.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) return npos;
    return text.find(needle, from);
}

// An empty needle matches at any pos up to text.size(); a needle longer than what is left never
// matches.
bool starts_at(std::string_view text, std::size_t pos, std::string_view needle) {
    // The first byte decides most calls without a comparison call.
    return pos <= text.size() && text.size() - pos >= needle.size() &&
           (needle.empty() || text[pos] == needle[0]) && text.compare(pos, needle.size(), needle) == 0;
}

// The text after the last white-space character. It is the whole text when there is none, and
// empty when the text ends in white space ("a b " gives ""); decoding keeps multi-byte characters
// whole.
std::string_view last_word(std::string_view text) {
    std::size_t word_start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8_char(text, pos);
        pos += c.length;
        if (c.valid && is_white_space(c.code_point)) word_start = pos;
    }
    return text.substr(word_start);
}


// ---- Lines -------------------------------------------------------------------

std::optional<std::string_view> next_line(std::string_view& rest) {
    // Consumes one line from the front of rest: "a\r\nb" gives "a" and then "b". A final line feed
    // leaves no empty line after it, because an empty rest gives none.
    if (rest.empty()) return std::nullopt;
    const std::size_t end = rest.find('\n');
    // Without a line feed, what remains is the last line and is returned whole.
    if (end == npos) {
        const std::string_view last = rest;
        rest = {};
        return last;
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // Only a carriage return right before the line feed is dropped.
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// text is the function's own copy of the view, so next_line consumes that copy and not the
// caller's view.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (const auto line = next_line(text)) lines.push_back(*line);
    return lines;
}

// The offset where the line holding pos starts; a line feed at pos belongs to the line it ends. In
// "ab\ncd", pos 2 gives 0 and pos 3 gives 3; pos 0 skips the search, since pos - 1 would wrap.
std::size_t line_start_of(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    const std::size_t feed = pos == 0 ? npos : text.rfind('\n', pos - 1);
    return feed == npos ? 0 : feed + 1;
}

// ---- Trimming ----------------------------------------------------------------

std::string_view trim_prefix_repeatedly(std::string_view text, std::string_view prefix) {
    // An empty prefix would match forever, so the text comes back unchanged.
    if (prefix.empty()) return text;
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// Strips every repeat of c from both ends: "--a--" with '-' gives "a", and a text made only of c
// gives an empty view.
std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Strips any mix of double and single quotes from both ends, paired or not, so a double quote, x,
// then a single quote gives x; a text made only of quotes gives an empty view.
std::string_view trim_quotes(std::string_view text) {
    const auto first = text.find_first_not_of("\"'");
    if (first == npos) return {};
    const auto last = text.find_last_not_of("\"'");
    return text.substr(first, last - first + 1);
}

// Removes one pair only, and only when the first and last bytes are the same byte of quotes; a
// lone quote stays because the size must be at least two.
std::string_view strip_matching_quotes(std::string_view text, std::string_view quotes) {
    if (text.size() >= 2 && text.front() == text.back() && quotes.find(text.front()) != npos) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// ---- Quoted literals ---------------------------------------------------------

std::optional<QuotedLiteral> read_quoted_literal(std::string_view text, std::size_t open) {
    // The byte at open is the quote, whatever it is, and a backslash skips the byte after it. The
    // body keeps escapes as written and end is one past the closing quote: a double quote, a,
    // backslash, double quote, b, double quote from 0 gives body a\"b and end 6. No closing quote
    // gives none.
    if (open >= text.size()) return std::nullopt;
    const char quote = text[open];
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == quote) return QuotedLiteral{text.substr(open + 1, i - open - 1), i + 1};
    }
    return std::nullopt;
}

// Only the first quote byte of the set is tried; if that literal never closes, no later literal is
// looked for.
std::optional<QuotedLiteral> find_quoted_literal(std::string_view text, std::string_view quotes) {
    const std::size_t open = text.find_first_of(quotes);
    if (open == npos) return std::nullopt;
    return read_quoted_literal(text, open);
}

// Double and single quotes always count; a backtick counts only with Quotes::DoubleSingleBacktick.
bool is_quote(char c, Quotes quotes) {
    return c == '"' || c == '\'' || (c == '`' && quotes == Quotes::DoubleSingleBacktick);
}

std::optional<QuotedLiteral> quoted_literal_at(std::string_view text, std::size_t pos, Quotes quotes,
                                               Escapes escapes) {
    if (pos >= text.size() || !is_quote(text[pos], quotes)) return std::nullopt;
    if (escapes == Escapes::BackslashSkips) return read_quoted_literal(text, pos);
    // Without backslash escapes, the next byte equal to the opening quote closes the literal, even
    // when a backslash comes right before it.
    const std::size_t start = pos + 1;
    const std::size_t close = text.find(text[pos], start);
    if (close == npos) return std::nullopt;
    return QuotedLiteral{text.substr(start, close - start), close + 1};
}

// Reads the literal at the first quote byte at or after pos; if that literal is unclosed the
// answer is none, not a later literal.
std::optional<QuotedLiteral> first_quoted_literal_from(std::string_view text, std::size_t pos,
                                                       Quotes quotes, Escapes escapes) {
    if (pos >= text.size()) return std::nullopt;
    const std::string_view set = quotes == Quotes::DoubleSingleBacktick ? "\"'`" : "\"'";
    const std::size_t open = text.find_first_of(set, pos);
    if (open == npos) return std::nullopt;
    return quoted_literal_at(text, open, quotes, escapes);
}

// Skips spaces and tabs only, or all white space, as rule.blanks_only says, then at most one '('
// and the white space after it, and reads a literal starting right there. min_bytes and max_bytes
// bound the body as written, with escapes not decoded: with a min of 1 an empty literal gives
// none.
std::optional<QuotedLiteral> literal_at(std::string_view text, std::size_t pos, const LiteralRule& rule) {
    const auto skip = [&](std::size_t at) {
        return rule.blanks_only ? skip_bytes(text, at, " \t") : skip_white_space(text, at);
    };
    pos = skip(pos);
    if (rule.skip_open_paren && pos < text.size() && text[pos] == '(') pos = skip(pos + 1);
    auto literal = quoted_literal_at(text, pos, rule.quotes, rule.escapes);
    if (!literal) return std::nullopt;
    const std::size_t length = literal->body.size();
    if (length < rule.min_bytes || length > rule.max_bytes) return std::nullopt;
    return literal;
}

std::optional<std::string_view> literal_body_at(std::string_view text, std::size_t pos, const LiteralRule& rule) {
    const auto literal = literal_at(text, pos, rule);
    if (!literal) return std::nullopt;
    return literal->body;
}

std::optional<std::string_view> literal_after_first(std::string_view text, std::string_view pattern,
                                                    const LiteralRule& rule) {
    // Only the first occurrence of pattern is tried, and the literal must follow it after
    // literal_at's skips.
    const std::size_t at = text.find(pattern);
    if (at == npos) return std::nullopt;
    return literal_body_at(text, at + pattern.size(), rule);
}

// ---- Forward searches ------------------------------------------------------

ForwardSearch forward_search(std::string_view text, std::string_view needle) {
    // A substring search: any_byte and the escape test are both off.
    return ForwardSearch{text, needle, false, false};
}

// Looks for any one byte of bytes; with skip_escaped, a byte that follows an odd number of
// backslashes is passed over.
ForwardSearch forward_byte_search(std::string_view text, std::string_view bytes, bool skip_escaped) {
    return ForwardSearch{text, bytes, true, skip_escaped};
}

namespace {

std::size_t search_from(const ForwardSearch& search, std::size_t from) {
    if (!search.any_byte) {
        // In substring mode an empty needle or a start past the end finds nothing.
        if (search.sought.empty() || from > search.text.size()) return npos;
        return search.text.find(search.sought, from);
    }
    std::size_t at = from;
    while (at < search.text.size()) {
        // One byte is a byte search (memchr), not a set look-up per byte.
        at = search.sought.size() == 1 ? search.text.find(search.sought[0], at)
                                       : search.text.find_first_of(search.sought, at);
        if (at == npos) return npos;
        // Counts the backslashes right before the hit: in a\" the quote follows one backslash and
        // is passed over, while in a\\" it follows two and is found.
        std::size_t backslashes = 0;
        while (search.skip_escaped && backslashes < at && search.text[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
        // The search resumes one byte past an escaped hit.
        ++at;
    }
    return npos;
}

}  // namespace

// One remembered answer serves every later start from asked_from up to that answer, because no hit
// lies between them; after npos, every later start also gets npos. Asked from 10 with answer 25, a
// call from 20 returns 25 without searching, while a call from 26 or from 5 searches again and
// replaces the cache.
std::size_t find_forward(ForwardSearch& search, std::size_t from) {
    if (search.asked && from >= search.asked_from && (search.answer == npos || from <= search.answer)) {
        return search.answer;
    }
    search.asked = true;
    search.asked_from = from;
    search.answer = search_from(search, from);
    return search.answer;
}

// At most four quote bytes are used. The openers search finds any of them without the escape test.
// Each quote gets its own closer search that skips escaped bytes, so each closer keeps its own
// cached answer.
QuoteReader quote_reader(std::string_view text, std::string_view quotes) {
    QuoteReader reader{text, quotes.substr(0, 4), forward_byte_search(text, quotes.substr(0, 4)), {}};
    for (std::size_t i = 0; i < reader.quotes.size(); ++i) {
        reader.closers[i] = forward_byte_search(text, reader.quotes.substr(i, 1), true);
    }
    return reader;
}

std::optional<LiteralSpan> literal_from(QuoteReader& reader, std::size_t from) {
    const std::size_t open = find_forward(reader.openers, from);
    if (open == npos) return std::nullopt;
    // The closer is picked by the quote byte that opened the literal, and its search from open + 1
    // is cached, so reading literals in rising order reuses answers; no closing byte gives none.
    const std::size_t close = find_forward(reader.closers[reader.quotes.find(reader.text[open])], open + 1);
    if (close == npos) return std::nullopt;
    return LiteralSpan{open, reader.text.substr(open + 1, close - open - 1)};
}

// ---- Balanced brackets -----------------------------------------------------

namespace {

// Match table entries: 0 means unknown, 1 means known never to close, and any other value is the
// close offset plus 2, which keeps offsets 0 and 1 apart from both markers. An opener at 3 closed
// at 7 holds 9.
constexpr std::uint32_t match_unknown = 0;
constexpr std::uint32_t match_unclosed = 1;

// The one bracket scan. From open + 1 with the brackets still open on a
// stack (depth = its size): a quote skips its string, a known bracket its
// pair; every bracket closed is recorded in `match` (when given), and so is
// every bracket left open when the scan runs off the end or into an
// unclosed string, or meets a bracket known never to close.
std::size_t scan_to_close(std::string_view text, std::size_t open, const BracketRule& rule,
                          std::vector<std::uint32_t>* match) {
    // open starts the stack whatever its byte is; callers pass the offset of an opener.
    std::vector<std::size_t> still_open{open};
    // give_up marks every bracket still on the stack as unclosed, so later questions about any of
    // them are answered from the table.
    const auto give_up = [&] {
        if (match != nullptr) {
            for (const std::size_t at : still_open) (*match)[at] = match_unclosed;
        }
        return npos;
    };
    std::size_t pos = open + 1;
    while (pos < text.size()) {
        const char c = text[pos];
        // A backslash skips itself and the next byte, so an escaped bracket or quote is not
        // counted.
        if (rule.escapes && c == '\\') {
            pos += 2;
            continue;
        }
        if (rule.quotes.find(c) != npos) {
            // A quote skips its whole literal; a literal that never closes ends the scan with
            // every open bracket marked unclosed.
            const auto literal = read_quoted_literal(text, pos);
            if (!literal) return give_up();
            pos = literal->end;
            continue;
        }
        if (rule.openers.find(c) != npos) {
            // A bracket already in the table is jumped over: known - 2 is its close, so the scan
            // resumes at close + 1. One known never to close cannot let any bracket around it
            // close, so the scan gives up.
            const std::uint32_t known = match == nullptr ? match_unknown : (*match)[pos];
            if (known == match_unclosed) return give_up();
            if (known != match_unknown) {
                pos = known - 2 + 1;
                continue;
            }
            still_open.push_back(pos);
        } else if (rule.closers.find(c) != npos) {
            if (match != nullptr) (*match)[still_open.back()] = static_cast<std::uint32_t>(pos + 2);
            still_open.pop_back();
            if (still_open.empty()) return pos;
        }
        ++pos;
    }
    // Running off the end leaves every bracket on the stack unclosed.
    return give_up();
}

}  // namespace

// Answers a single question with no table, so each call scans afresh.
std::size_t matching_close(std::string_view text, std::size_t open, const BracketRule& rule) {
    if (open >= text.size()) return npos;
    return scan_to_close(text, open, rule, nullptr);
}

// The match table stays empty until the first question.
BracketMatcher bracket_matcher(std::string_view text, const BracketRule& rule) {
    return BracketMatcher{text, rule, {}};
}

std::size_t matching_close(BracketMatcher& matcher, std::size_t open) {
    const std::string_view text = matcher.text;
    if (open >= text.size()) return npos;
    // Offsets past what the table holds are matched without remembering.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() - 2) {
        // For a text this long, close + 2 might not fit a 32-bit entry, so this plain scan records
        // nothing.
        return scan_to_close(text, open, matcher.rule, nullptr);
    }
    // The table has one entry per byte of text and is filled lazily, starting with the first
    // question.
    if (matcher.match.empty()) matcher.match.assign(text.size(), match_unknown);
    const std::uint32_t known = matcher.match[open];
    // A recorded answer comes straight back. Otherwise the scan records every bracket it closes or
    // gives up on, so inner brackets asked about later need no scan.
    if (known != match_unknown) return known == match_unclosed ? npos : known - 2;
    return scan_to_close(text, open, matcher.rule, &matcher.match);
}

// Counts the items between open and its close, split at separator bytes on the top level; nested
// brackets and quoted literals are skipped whole, so separators inside them do not split. A piece
// made only of white space is not counted: "(a, , b)" with ',' gives 2, "()" gives 0 and "(a,)"
// gives 1.
std::optional<std::size_t> count_list_items(BracketMatcher& matcher, std::size_t open, char separator) {
    const std::size_t close = matching_close(matcher, open);
    if (close == npos) return std::nullopt;
    const std::string_view text = matcher.text;
    const BracketRule& rule = matcher.rule;
    std::size_t items = 0;
    bool filled = false;  // the piece read so far holds more than white space
    std::size_t pos = open + 1;
    while (pos < close) {
        const char c = text[pos];
        if (c == separator) {
            items += filled ? 1 : 0;
            filled = false;
            ++pos;
            continue;
        }
        // Any other byte, a bracket or a quote included, makes the current piece count.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') filled = true;
        if (rule.openers.find(c) != npos) {
            const std::size_t inner = matching_close(matcher, pos);
            // A nested bracket or literal that does not end before close makes the count unknown.
            if (inner == npos || inner > close) return std::nullopt;
            pos = inner + 1;
        } else if (rule.quotes.find(c) != npos) {
            const auto literal = read_quoted_literal(text, pos);
            if (!literal || literal->end > close) return std::nullopt;
            pos = literal->end;
        } else {
            ++pos;
        }
    }
    return items + (filled ? 1 : 0);
}

// ---- Four-byte prefilter -----------------------------------------------------

QuadFilter make_quad_filter(std::span<const std::string_view> words) {
    // Builds the four-byte prefilter. Each window of a word's first four bytes, with ASCII letters
    // lowered by | 0x20, is hashed and its hit flag set. Each bucket of quad_bucket_size hashes
    // collects the indices of the words that reach it.
    QuadFilter filter;
    filter.hits.assign(quad_hash_count, 0);
    constexpr std::uint32_t buckets = quad_hash_count / quad_bucket_size;
    std::vector<std::vector<std::uint32_t>> per_bucket(buckets);
    const auto add_window = [&](std::uint32_t window, std::uint32_t index) {
        const std::uint32_t hash = quad_hash(window | 0x20202020u);
        filter.hits[hash] = 1;
        std::vector<std::uint32_t>& bucket = per_bucket[hash / quad_bucket_size];
        // Words are added in index order, and all of a word's windows come before the next word's.
        // So an index already in a bucket is that bucket's last entry, and each index appears at
        // most once per bucket, in rising order.
        if (bucket.empty() || bucket.back() != index) bucket.push_back(index);
    };
    for (std::uint32_t index = 0; index < words.size(); ++index) {
        const std::string_view word = words[index];
        // Words shorter than three bytes add no window; make_pattern_set builds this filter only
        // when every pattern has at least three bytes.
        if (word.size() < 3) continue;
        std::uint32_t head = 0;
        // head holds the first three bytes little-endian, the first byte lowest, just as load_word
        // reads text.
        for (std::size_t k = 0; k < 3; ++k) head |= static_cast<std::uint32_t>(static_cast<unsigned char>(word[k])) << (8 * k);
        if (word.size() >= 4) {
            add_window(head | (static_cast<std::uint32_t>(static_cast<unsigned char>(word[3])) << 24), index);
        } else {
            // A three-byte word may be followed by any byte, so the windows for all 256 fourth
            // bytes are added.
            for (std::uint32_t fourth = 0; fourth < 256; ++fourth) add_window(head | (fourth << 24), index);
        }
    }
    // The buckets are laid end to end in bucket_words. bucket_starts gets one start per bucket
    // plus a final end, so bucket b spans bucket_starts[b] up to bucket_starts[b + 1].
    filter.bucket_starts.reserve(buckets + 1);
    for (const std::vector<std::uint32_t>& bucket : per_bucket) {
        filter.bucket_starts.push_back(static_cast<std::uint32_t>(filter.bucket_words.size()));
        filter.bucket_words.insert(filter.bucket_words.end(), bucket.begin(), bucket.end());
    }
    filter.bucket_starts.push_back(static_cast<std::uint32_t>(filter.bucket_words.size()));
    return filter;
}

// The first four bytes of word, or fewer when the word is shorter, each | 0x20, with a mask that
// covers just those bytes: "ab" gives the mask 0x0000FFFF.
QuadHead quad_head(std::string_view word) {
    QuadHead head;
    for (std::size_t k = 0; k < word.size() && k < 4; ++k) {
        head.head |= (static_cast<std::uint32_t>(static_cast<unsigned char>(word[k])) | 0x20u) << (8 * k);
        head.mask |= std::uint32_t{0xFF} << (8 * k);
    }
    return head;
}

// The word indices filed under the bucket that holds hash; the hash must fall inside the table,
// below quad_hash_count.
std::span<const std::uint32_t> quad_bucket(const QuadFilter& filter, std::uint32_t hash) {
    const std::uint32_t bucket = hash / quad_bucket_size;
    return std::span<const std::uint32_t>(filter.bucket_words.data() + filter.bucket_starts[bucket],
                                          filter.bucket_starts[bucket + 1] - filter.bucket_starts[bucket]);
}

// ---- Tables of fixed patterns ---------------------------------------------

namespace {

// The most prefixes the block scan compares at once.
constexpr std::size_t max_block_prefixes = 32;

// The most three-byte prefixes the block scan tests before the four-byte
// prefilter costs less. The block scan spends six vector operations per
// prefix on sixteen positions, the prefilter about eight instructions per
// position; but every prefix the block scan adds lets more positions of
// ordinary code ("sel" of "self", "os." of "os.path") through to a
// comparison, and on real code the prefilter wins from seven prefixes on.
constexpr std::size_t max_quad_free_triples = 6;

// Two bytes as one of 65536 bit numbers, with the first byte in the high half.
std::size_t pair_index(unsigned char first, unsigned char second) {
    return (static_cast<std::size_t>(first) << 8) | second;
}

// Tests that bit in pair_filter, whose 1024 words of 64 bits cover all 65536 pairs.
bool pair_may_match(const PatternSet& set, unsigned char first, unsigned char second) {
    const std::size_t bit = pair_index(first, second);
    return (set.pair_filter[bit >> 6] >> (bit & 63)) & 1u;
}

// Four bytes as a little-endian word.
std::uint32_t load_word(const unsigned char* bytes) {
    // The result is the same on any host byte order, so it compares directly with the heads that
    // make_pattern_set builds.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Calls on_match(index, pos) for every pattern occurring at every position,
// left to right (and at one position in list order). on_match returns false
// to stop the scan.
template <typename OnMatch>
void scan_patterns(const PatternSet& set, std::string_view text, OnMatch&& on_match) {
    const std::size_t size = text.size();
    // Empty text has no positions, and the last-byte test at the end would otherwise read before
    // the text.
    if (size == 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // With any_case, bytes are compared with their ASCII letters lower-cased
    // (byte | 0x20 in the prefilters, which lets a few other bytes through to
    // the full comparison, never keeps a match out).
    const bool fold = set.any_case;
    // fold_word sets bit 0x20 in each of the four bytes, so a word of text compares with the head
    // of a lowered pattern.
    const std::uint32_t fold_word = fold ? 0x20202020u : 0u;
    // The first byte is lowered exactly, because by_first_byte and the pair filter are keyed by
    // the pattern bytes, which are already lowered in an any-case set.
    const auto first_byte = [&](unsigned char b) { return fold ? static_cast<unsigned char>(ascii_lower(static_cast<char>(b))) : b; };
    // check tests one position: the patterns with its first byte are tried in list order. When
    // four bytes remain, the masked head comparison rejects most of them before the full
    // comparison; with fewer left, the full comparison alone decides.
    const auto check = [&](std::size_t pos) {
        const bool word_fits = size - pos >= 4;
        const std::uint32_t word = word_fits ? load_word(bytes + pos) | fold_word : 0;
        for (const std::uint32_t index : set.by_first_byte[first_byte(bytes[pos])]) {
            if (word_fits && (word & set.head_masks[index]) != ((set.heads[index] | fold_word) & set.head_masks[index])) continue;
            const std::string_view pattern = set.patterns[index];
            if (fold ? !(size - pos >= pattern.size() && ascii_equal_ignoring_case(text.substr(pos, pattern.size()), pattern))
                     : !starts_at(text, pos, pattern)) {
                continue;
            }
            // A whole-word pattern is dropped when it follows an identifier character.
            if (set.whole_word[index] && follows_identifier_character(text, pos)) continue;
            // check returns false once on_match asks to stop, and each of its callers then
            // returns.
            if (!on_match(index, pos)) return false;
        }
        return true;
    };
    // With a quad filter, the positions come only from for_each_quad_candidate and no other scan
    // runs.
    if (set.quad) {
        for_each_quad_candidate(*set.quad, text, [&](std::size_t pos, std::uint32_t, std::span<const std::uint32_t>) {
            return check(pos);
        });
        return;
    }
    std::size_t pos = 0;
#if defined(__SSE2__)
    // Sixteen positions at a time: compare them (and the bytes after them)
    // with every prefix at once and look only at the positions that hit.
    const std::size_t pairs = set.prefix_firsts.size();
    const std::size_t singles = set.single_bytes.size();
    const std::size_t triples = set.triple_firsts.size();
    const unsigned char fold_byte = fold ? 0x20 : 0x00;
    // triples is empty unless every pattern has three bytes or more. It is at most six here,
    // because more than six builds the quad filter handled above. The text must also hold more
    // than 17 bytes.
    if (triples > 0 && triples <= max_block_prefixes && size > 17) {
        __m128i firsts[max_block_prefixes];
        __m128i seconds[max_block_prefixes];
        __m128i thirds[max_block_prefixes];
        for (std::size_t i = 0; i < triples; ++i) {
            firsts[i] = _mm_set1_epi8(static_cast<char>(set.triple_firsts[i] | fold_byte));
            seconds[i] = _mm_set1_epi8(static_cast<char>(set.triple_seconds[i] | fold_byte));
            thirds[i] = _mm_set1_epi8(static_cast<char>(set.triple_thirds[i] | fold_byte));
        }
        const __m128i fold_bits = _mm_set1_epi8(static_cast<char>(fold_byte));
        // All three loads stay inside the text: pos + 17 < size.
        for (; pos + 17 < size; pos += 16) {
            // Lane i holds bytes pos + i, pos + i + 1 and pos + i + 2, each | fold_byte; a lane
            // hits when all three equal the three bytes of one prefix.
            const __m128i here = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos)), fold_bits);
            const __m128i next = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 1)), fold_bits);
            const __m128i third = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 2)), fold_bits);
            __m128i hits = _mm_setzero_si128();
            for (std::size_t i = 0; i < triples; ++i) {
                hits = _mm_or_si128(hits, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(here, firsts[i]), _mm_cmpeq_epi8(next, seconds[i])),
                                                        _mm_cmpeq_epi8(third, thirds[i])));
            }
            // Set bits are taken lowest first, so the positions in a block are checked left to
            // right.
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
                if (!check(pos + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
            }
        }
    } else if (pairs + singles <= max_block_prefixes && size > 16) {
        // Pairs and single bytes share the 32 slots, and a single needs only the first byte to
        // hit.
        __m128i firsts[max_block_prefixes];
        __m128i seconds[max_block_prefixes];
        for (std::size_t i = 0; i < pairs; ++i) {
            firsts[i] = _mm_set1_epi8(static_cast<char>(set.prefix_firsts[i] | fold_byte));
            seconds[i] = _mm_set1_epi8(static_cast<char>(set.prefix_seconds[i] | fold_byte));
        }
        for (std::size_t i = 0; i < singles; ++i) {
            firsts[pairs + i] = _mm_set1_epi8(static_cast<char>(set.single_bytes[i] | fold_byte));
        }
        // Both loads stay inside the text: pos + 16 < size.
        for (; pos + 16 < size; pos += 16) {
            __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
            __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 1));
            if (fold) {
                here = _mm_or_si128(here, _mm_set1_epi8(0x20));
                next = _mm_or_si128(next, _mm_set1_epi8(0x20));
            }
            __m128i hits = _mm_setzero_si128();
            for (std::size_t i = 0; i < pairs; ++i) {
                hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[i]), _mm_cmpeq_epi8(next, seconds[i])));
            }
            for (std::size_t i = pairs; i < pairs + singles; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(here, firsts[i]));
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
                if (!check(pos + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
            }
        }
    }
#endif
    // The pair filter alone rejects almost every position; the last byte can
    // only start a one-byte pattern.
    for (; pos + 1 < size; ++pos) {
        // This loop resumes at the first position the block loop left unchecked, or at 0 when
        // neither block scan ran.
        if (pair_may_match(set, first_byte(bytes[pos]), first_byte(bytes[pos + 1])) && !check(pos)) return;
    }
    // set.starts is keyed like by_first_byte, so check runs on the last byte only when some
    // pattern begins with that byte.
    if (set.starts[first_byte(bytes[size - 1])]) check(size - 1);
}

}  // namespace

namespace {

// True when the first decoded character is '_', '$', or alphabetic or numeric; an empty pattern or
// a start that does not decode gives false.
bool begins_with_identifier_character(std::string_view pattern) {
    if (pattern.empty()) return false;
    const Utf8Char first = decode_utf8_char(pattern, 0);
    return first.valid && (first.code_point == U'_' || first.code_point == U'$' || is_alphabetic(first.code_point) ||
                           is_numeric(first.code_point));
}

}  // namespace

// Only a pattern that begins with an identifier character must start right after a non-identifier
// character; with PatternStart::Anywhere every position is allowed.
bool pattern_may_start(std::string_view text, std::size_t pos, std::string_view pattern, PatternStart start) {
    return start == PatternStart::Anywhere || !begins_with_identifier_character(pattern) ||
           !follows_identifier_character(text, pos);
}

// Builds every filter that scan_patterns reads: per pattern a whole_word flag, a four-byte head
// and a mask; per first byte a list of indices; a bit for each possible pair of first two bytes;
// and the distinct two- and three-byte prefixes for the block scans. A pattern listed in name_ends
// is never whole_word.
PatternSet make_pattern_set(std::span<const std::string_view> patterns, PatternStart start,
                            std::span<const std::string_view> name_ends) {
    PatternSet set;
    for (const std::string_view pattern : patterns) {
        const bool name_end = std::find(name_ends.begin(), name_ends.end(), pattern) != name_ends.end();
        set.whole_word.push_back(start == PatternStart::WholeWord && !name_end &&
                                 begins_with_identifier_character(pattern));
    }
    set.pair_filter.assign(65536 / 64, 0);
    const auto set_bit = [&](std::size_t bit) { set.pair_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63); };
    for (const std::string_view pattern : patterns) {
        // Indices follow input order. An empty pattern keeps its index but enters no filter, so it
        // is never reported.
        const auto index = static_cast<std::uint32_t>(set.patterns.size());
        set.patterns.emplace_back(pattern);
        std::uint32_t head = 0;
        std::uint32_t mask = 0;
        for (std::size_t i = 0; i < pattern.size() && i < 4; ++i) {
            head |= static_cast<std::uint32_t>(static_cast<unsigned char>(pattern[i])) << (8 * i);
            mask |= std::uint32_t{0xFF} << (8 * i);
        }
        set.heads.push_back(head);
        set.head_masks.push_back(mask);
        if (pattern.empty()) continue;
        const auto first = static_cast<unsigned char>(pattern[0]);
        set.starts[first] = true;
        set.by_first_byte[first].push_back(index);
        if (pattern.size() == 1) {
            // A one-byte pattern can be followed by any byte, so every pair that starts with it is
            // set.
            for (unsigned second = 0; second < 256; ++second) set_bit(pair_index(first, second));
            if (std::find(set.single_bytes.begin(), set.single_bytes.end(), first) == set.single_bytes.end()) {
                set.single_bytes.push_back(first);
            }
            continue;
        }
        const auto second = static_cast<unsigned char>(pattern[1]);
        set_bit(pair_index(first, second));
        // Only distinct two-byte prefixes are kept, since each one takes one of the block scan's
        // 32 slots.
        bool known = false;
        for (std::size_t i = 0; i < set.prefix_firsts.size() && !known; ++i) {
            known = set.prefix_firsts[i] == first && set.prefix_seconds[i] == second;
        }
        if (!known) {
            set.prefix_firsts.push_back(first);
            set.prefix_seconds.push_back(second);
        }
    }
    // Triples are kept only when every pattern has at least three bytes. A single shorter pattern
    // turns off both the triple block scan and the quad filter.
    const bool all_three = !patterns.empty() && std::ranges::all_of(patterns, [](std::string_view p) { return p.size() >= 3; });
    for (const std::string_view pattern : all_three ? patterns : std::span<const std::string_view>{}) {
        bool known = false;
        for (std::size_t i = 0; i < set.triple_firsts.size() && !known; ++i) {
            known = set.triple_firsts[i] == static_cast<unsigned char>(pattern[0]) &&
                    set.triple_seconds[i] == static_cast<unsigned char>(pattern[1]) &&
                    set.triple_thirds[i] == static_cast<unsigned char>(pattern[2]);
        }
        if (known) continue;
        set.triple_firsts.push_back(static_cast<unsigned char>(pattern[0]));
        set.triple_seconds.push_back(static_cast<unsigned char>(pattern[1]));
        set.triple_thirds.push_back(static_cast<unsigned char>(pattern[2]));
    }
    // More than six distinct triples switch to the four-byte prefilter. More than 32 also do not
    // fit the triple block scan, so those lists are emptied.
    if (set.triple_firsts.size() > max_quad_free_triples) set.quad = make_quad_filter(patterns);
    if (set.triple_firsts.size() > max_block_prefixes) {
        set.triple_firsts.clear();
        set.triple_seconds.clear();
        set.triple_thirds.clear();
    }
    return set;
}

PatternSet make_any_case_pattern_set(std::span<const std::string_view> patterns) {
    std::vector<std::string> lowered;
    lowered.reserve(patterns.size());
    for (const std::string_view pattern : patterns) lowered.push_back(ascii_lower(pattern));
    const std::vector<std::string_view> views(lowered.begin(), lowered.end());
    // The set stores its own copies of the pattern strings and the quad filter keeps only indices,
    // so the lowered strings may go when this returns. any_case is set after building, so the
    // filters hold lowered bytes and scan_patterns lowers the text's bytes to meet them.
    PatternSet set = make_pattern_set(views);
    set.any_case = true;
    return set;
}

// The scan stops at the first match of any pattern.
bool any_occurs(const PatternSet& set, std::string_view text) {
    bool found = false;
    scan_patterns(set, text, [&](std::uint32_t, std::size_t) {
        found = true;
        return false;
    });
    return found;
}

std::vector<std::size_t> first_occurrences(const PatternSet& set, std::string_view text) {
    // missing counts the non-empty patterns. Empty ones stay npos, and when every pattern is empty
    // no scan runs.
    std::vector<std::size_t> firsts(set.patterns.size(), npos);
    std::size_t missing = 0;
    for (const std::string& pattern : set.patterns) missing += pattern.empty() ? 0 : 1;
    if (missing == 0) return firsts;
    // Reports come left to right, so the first report for an index is its first occurrence. The
    // scan stops once every non-empty pattern has one.
    scan_patterns(set, text, [&](std::uint32_t index, std::size_t pos) {
        if (firsts[index] == npos) {
            firsts[index] = pos;
            --missing;
        }
        return missing > 0;
    });
    return firsts;
}

namespace {

// Every byte, and every byte beside its other letter case ("aA", "Bb"...),
// as lasting storage for the byte sets of the pattern searches.
constexpr std::array<char, 256> every_byte = [] {
    std::array<char, 256> bytes{};
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b);
    return bytes;
}();

constexpr std::array<char, 512> byte_and_other_case = [] {
    std::array<char, 512> pairs{};
    for (std::size_t b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        pairs[2 * b] = c;
        // A non-letter byte is paired with itself.
        pairs[2 * b + 1] = ascii_lower(c) == c ? ascii_upper(c) : ascii_lower(c);
    }
    return pairs;
}();

}  // namespace

// The byte search looks for the pattern's first byte, or for both of its cases when any_case is
// set and it is a letter. The views point into the static tables, so they outlive this call. An
// empty pattern gets an empty byte set, and find_next finds nothing for it.
PatternSearch pattern_search(std::string_view text, std::string_view pattern, bool any_case, bool whole_word) {
    std::string_view firsts;
    if (!pattern.empty()) {
        const auto b = static_cast<unsigned char>(pattern[0]);
        const bool has_other_case = byte_and_other_case[2 * b + 1] != pattern[0];
        firsts = any_case && has_other_case ? std::string_view(&byte_and_other_case[2 * b], 2)
                                            : std::string_view(&every_byte[b], 1);
    }
    return PatternSearch{pattern, any_case, whole_word, forward_byte_search(text, firsts)};
}

// In an any-case set the stored pattern is already lowered, which the any_case comparison accepts.
PatternSearch pattern_search(const PatternSet& set, std::size_t index, std::string_view text) {
    return pattern_search(text, set.patterns[index], set.any_case, set.whole_word[index]);
}

// Each candidate is a place of the first byte; the rest of the pattern is compared there, then the
// whole-word test is applied. The byte search caches its answer, so calls with a rising from reuse
// it.
std::size_t find_next(PatternSearch& search, std::size_t from) {
    const std::string_view text = search.first_bytes.text;
    if (search.pattern.empty()) return npos;
    while (true) {
        const std::size_t at = find_forward(search.first_bytes, from);
        // Once too little text remains after a candidate, every later candidate has even less, so
        // the search ends.
        if (at == npos || text.size() - at < search.pattern.size()) return npos;
        const std::string_view here = text.substr(at, search.pattern.size());
        const bool equal = search.any_case ? ascii_equal_ignoring_case(here, search.pattern) : here == search.pattern;
        if (equal && !(search.whole_word && follows_identifier_character(text, at))) return at;
        from = at + 1;
    }
}

// Keeps, for each pattern, only the occurrences that do not overlap its previous one: "aa" in
// "aaaa" gives 0 and 2. Each index keeps its own limit, so occurrences of different patterns may
// overlap.
std::vector<std::vector<std::size_t>> all_occurrences(const PatternSet& set, std::string_view text) {
    std::vector<std::vector<std::size_t>> all(set.patterns.size());
    std::vector<std::size_t> next_allowed(set.patterns.size(), 0);
    scan_patterns(set, text, [&](std::uint32_t index, std::size_t pos) {
        if (pos >= next_allowed[index]) {
            all[index].push_back(pos);
            next_allowed[index] = pos + set.patterns[index].size();
        }
        return true;
    });
    return all;
}

}  // namespace tarnwick
