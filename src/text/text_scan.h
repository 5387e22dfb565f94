// The text toolkit: the byte-level scans that the parsers' text passes, the
// extractors, the engine and the renderings read source text with. Lines,
// quoted literals, balanced brackets, remembered forward searches and tables
// of fixed patterns, each written once.
//
// Every position is a byte offset into the text given; `npos` means "not
// found". Every function accepts any byte string (invalid UTF-8 included),
// any offset (past the end included, read as "nothing left") and never reads
// outside the text. Nothing here builds a string to search or trim: trimming
// moves indexes and returns views into the text.
//
// Linear time. Every scan below reads each byte a bounded number of times,
// whatever the input: a single call costs at most the length of the text
// it reads, and the remembered forms (ForwardSearch, QuoteReader,
// BracketMatcher) let a pass that asks again and again over one text, with
// positions that do not move back, cost one reading of the text in all. A
// scan that runs many questions over one text must use a remembered form:
// asking the plain form from many positions that reach for the same far-away
// byte (an unclosed quote or bracket) is what turns a scan quadratic.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr std::size_t npos = std::string_view::npos;

// ---- Bytes and positions ---------------------------------------------------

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

// The word with its first character replaced by its full Unicode upper-case
// mapping (which may be several characters: "ßa" gives "SSa"); the rest is
// kept. An invalid first byte is kept as it is.
std::string upper_case_first(std::string_view word);

// The first occurrence of `needle` at or after `from`; npos when there is
// none or `from` is past the end. An empty needle is found at `from` (when
// `from` <= text.size()).
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from);

// Whether `text` holds `needle` at byte `pos` (false when it would run past
// the end).
bool starts_at(std::string_view text, std::size_t pos, std::string_view needle);

// The text after the last Unicode White_Space character (the whole text when
// it holds none; "" when it ends in white space).
std::string_view last_word(std::string_view text);

// ---- Lines -------------------------------------------------------------------
// A line is a piece of the text split at line feeds, with a carriage return
// directly before the line feed dropped. A final piece without a line feed is
// a line (it keeps a carriage return it ends with); nothing follows a final
// line feed, so "" has no lines and "a\n" has one.

// Takes the first line off `rest`; nothing once `rest` is empty.
std::optional<std::string_view> next_line(std::string_view& rest);
std::vector<std::string_view> split_lines(std::string_view text);

// The offset where the line holding `pos` starts (just after the line feed
// before it; 0 on the first line).
std::size_t line_start_of(std::string_view text, std::size_t pos);

// The bytes of Unicode White_Space that start the line.
inline std::size_t indentation_of(std::string_view line) { return skip_white_space(line, 0); }

// ---- Trimming ----------------------------------------------------------------

// The text without every leading occurrence of prefix ("use use x" with
// "use " gives "x"); the text unchanged for an empty prefix.
std::string_view trim_prefix_repeatedly(std::string_view text, std::string_view prefix);
// The text without every leading and trailing byte c.
std::string_view trim_char(std::string_view text, char c);

// The text without every double quote and single quote at both ends.
std::string_view trim_quotes(std::string_view text);

// The text between a pair of equal quote bytes from `quotes` that open and
// close it (at least two bytes); otherwise the text unchanged.
std::string_view strip_matching_quotes(std::string_view text, std::string_view quotes = "'\"");

// ---- Quoted literals ---------------------------------------------------------

// A quoted literal: its body as written between the quotes (escapes are not
// decoded) and the offset just past the closing quote.
struct QuotedLiteral {
    std::string_view body;
    std::size_t end = 0;
};

// The literal whose opening quote is text[open]: it runs to the next byte
// equal to the opening one that is not escaped by a backslash. Nothing when
// open is past the end or the literal is not closed.
std::optional<QuotedLiteral> read_quoted_literal(std::string_view text, std::size_t open);

// The literal opened by the first byte of text that is one of `quotes`.
// Nothing when that literal is not closed (later quotes are not tried).
std::optional<QuotedLiteral> find_quoted_literal(std::string_view text, std::string_view quotes = "'\"");

// Which characters open a literal.
enum class Quotes : std::uint8_t {
    DoubleSingle,          // " and '
    DoubleSingleBacktick,  // ", ' and `
};

// Whether a backslash inside a literal makes the scan skip the byte after it
// (the content stays raw: escapes are never undone).
enum class Escapes : std::uint8_t { None, BackslashSkips };

bool is_quote(char c, Quotes quotes);

// The literal whose opening quote is the byte at `pos`. None when that byte
// is not a quote of the set, or the literal is unclosed. The body may be
// empty (two adjacent quotes). With BackslashSkips this is
// read_quoted_literal restricted to the quote set.
std::optional<QuotedLiteral> quoted_literal_at(std::string_view text, std::size_t pos, Quotes quotes,
                                               Escapes escapes);

// The literal opened by the first quote of the set at or after `pos`, however
// far away; none when there is no such quote or the literal is unclosed.
std::optional<QuotedLiteral> first_quoted_literal_from(std::string_view text, std::size_t pos,
                                                       Quotes quotes, Escapes escapes);

// How a literal right after a pattern (or at any position) is read: white
// space skipped first (Unicode White_Space, or only spaces and tabs), then
// optionally one "(" and white space again, then a quote that must come next,
// and the content length checked against [min_bytes, max_bytes].
struct LiteralRule {
    Quotes quotes = Quotes::DoubleSingle;
    Escapes escapes = Escapes::None;
    bool skip_open_paren = false;     // "(" (optional) after the first skip
    bool blanks_only = false;         // skip only spaces and tabs, not all white space
    std::size_t min_bytes = 1;
    std::size_t max_bytes = 128;
};

// The literal read from `pos` by the rule; none when no quote comes, the
// literal is unclosed or its length is out of bounds.
std::optional<QuotedLiteral> literal_at(std::string_view text, std::size_t pos, const LiteralRule& rule);

// The body of the literal literal_at reads.
std::optional<std::string_view> literal_body_at(std::string_view text, std::size_t pos, const LiteralRule& rule);

// literal_at right after the first occurrence of `pattern` (none when the
// pattern does not occur). The form most table rows use.
std::optional<std::string_view> literal_after_first(std::string_view text, std::string_view pattern,
                                                    const LiteralRule& rule);

// ---- Forward searches ------------------------------------------------------

// Repeated "first occurrence at or after p" over one text, remembered: a
// search runs again only once p has passed its last answer (or moved before
// the position it was asked from), and "none" stays none for every later
// position. Questions with positions that never move back therefore cost one
// pass in all, however many of them reach for the same far-away occurrence;
// a position before an earlier one is answered correctly too, by a fresh
// search.
struct ForwardSearch {
    std::string_view text;
    std::string_view sought;    // the needle, or the set of bytes looked for
    bool any_byte = false;      // sought is a set of bytes (an ASCII set), not a needle
    bool skip_escaped = false;  // pass over a byte after an odd run of backslashes
    std::size_t asked_from = 0;
    std::size_t answer = npos;
    bool asked = false;
};

// The search for a needle (an empty needle is never found).
ForwardSearch forward_search(std::string_view text, std::string_view needle);

// The search for the first byte of a set. With skip_escaped, a byte preceded
// by an odd number of backslashes does not count: the same answer a
// backslash-skipping scan gives when it starts on a byte that is not a
// backslash (an opening quote, a line start).
ForwardSearch forward_byte_search(std::string_view text, std::string_view bytes, bool skip_escaped = false);

// The next occurrence at or after `from`; npos when none.
std::size_t find_forward(ForwardSearch& search, std::size_t from);

// Literals read from many positions of one text: the literal opened by the
// first quote at or after a position, whose quote may lie far away. The
// searches for opening and closing quotes are remembered (a backslash skips
// the byte after it), so many positions reaching for the same quote or the
// same unclosed literal share one search.
struct QuoteReader {
    std::string_view text;
    std::string_view quotes;  // the quote bytes, at most four
    ForwardSearch openers;
    std::array<ForwardSearch, 4> closers;  // per quote byte
};

QuoteReader quote_reader(std::string_view text, std::string_view quotes = "\"'`");

struct LiteralSpan {
    std::size_t open = 0;     // the opening quote
    std::string_view body;
};

// The literal opened by the first quote at or after `from`; none when there
// is no quote or that literal is unclosed. Positions asked for should not
// move back (they may; it costs a fresh search).
std::optional<LiteralSpan> literal_from(QuoteReader& reader, std::size_t from);

// ---- Balanced brackets -----------------------------------------------------

// Which bytes open and close a bracket, and which open a quoted string (run
// to the same byte, a backslash skipping the byte after it), inside which no
// bracket counts. Any opener raises the depth and any closer lowers it. With
// `escapes`, a backslash outside strings skips the byte after it too (the
// brackets of a literal whose delimiters nest: Ruby's `%q{a \} b}`).
struct BracketRule {
    std::string_view openers;
    std::string_view closers;
    std::string_view quotes = "\"'`";
    bool escapes = false;
};

// The offset of the bracket that closes the one at `open`: scanning from
// open + 1, the depth starts at one and the closer that brings it to zero is
// the answer. npos when the depth never returns to zero, when a string is
// left unclosed on the way, or when `open` is past the end. One call reads
// at most the text up to its answer.
std::size_t matching_close(std::string_view text, std::size_t open, const BracketRule& rule);

// matching_close for many brackets of one text, remembered: a scan records
// the match of every bracket it opens (closed or never closed), and a later
// question about a bracket already met is answered from that table, or
// jumps over the pair when a scan meets it. From an opening bracket outside
// any string the text reads the same whoever starts there, so every bracket
// is matched once however many scans overlap, nested or unclosed: all the
// questions over one text cost one pass and four bytes of table per byte of
// text (made at the first question).
struct BracketMatcher {
    std::string_view text;
    BracketRule rule;
    // Per offset: 0 not known, 1 never closed, k + 2 closed at offset k.
    std::vector<std::uint32_t> match;
};

BracketMatcher bracket_matcher(std::string_view text, const BracketRule& rule);
std::size_t matching_close(BracketMatcher& matcher, std::size_t open);

// The number of items of the bracketed list opened at `open`: the pieces
// between its separators at its own depth (nested brackets and strings are
// passed over) that hold more than ASCII white space. "(a, f(b, c))" has
// two, "(a, b,)" two, "( )" none. Nothing when the list is not closed. Lists
// met nested in it are jumped over, so asking about every list of a text
// reads each byte once.
std::optional<std::size_t> count_list_items(BracketMatcher& matcher, std::size_t open, char separator);

// Calls visit(at, open, close) for every occurrence of `call` (a pattern
// ending in its opening bracket) at `at`, with `open` its bracket and `close`
// the bracket closing it or npos. visit returns the offset to search on from
// (taken as at + 1 when not past at).
template <class Visit>
void for_each_bracketed_call(std::string_view text, std::string_view call, const BracketRule& rule, Visit&& visit) {
    BracketMatcher matcher = bracket_matcher(text, rule);
    for_each_occurrence(text, call, [&](std::size_t at) {
        const std::size_t open = at + call.size() - 1;
        return visit(at, open, matching_close(matcher, open));
    });
}

// The first offset at bracket depth zero, outside strings, where `needle`
// stands and accept(pos) agrees; npos when there is none or a string is left
// unclosed before it. The depth starts at zero and may go below it (a
// stray closer), where nothing matches.
template <class Accept>
std::size_t find_at_top_level(std::string_view text, std::string_view needle, const BracketRule& rule,
                              Accept&& accept) {
    long depth = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (rule.quotes.find(c) != npos) {
            const auto literal = read_quoted_literal(text, pos);
            if (!literal) return npos;
            pos = literal->end;
            continue;
        }
        if (rule.openers.find(c) != npos) {
            ++depth;
        } else if (rule.closers.find(c) != npos) {
            --depth;
        } else if (depth == 0 && starts_at(text, pos, needle) && accept(pos)) {
            return pos;
        }
        ++pos;
    }
    return npos;
}

// ---- Four-byte prefilter -----------------------------------------------------

// A prefilter for many words of three bytes or more looked for together: one
// hashed bit per word for its first four bytes, read with every byte's 0x20
// bit set (so ASCII letters compare in either case; a three-byte word stands
// for every fourth byte). One probe per position rejects almost every
// position of ordinary code, whatever the number of words; the positions let
// through are compared in full by the caller, against the few words whose
// first bytes hash to the same bucket.
struct QuadFilter {
    // Per hash of a folded four-byte window: 1 when some word's first bytes
    // hash there (a byte each, so a probe is one load).
    std::vector<std::uint8_t> hits;  // quad_hash_count entries
    // The words per bucket (hash / 64, each word once, in list order):
    // bucket_words[bucket_starts[b] .. bucket_starts[b + 1]).
    std::vector<std::uint32_t> bucket_starts;
    std::vector<std::uint32_t> bucket_words;
};

inline constexpr std::uint32_t quad_hash_count = 1u << 16;
inline constexpr std::uint32_t quad_bucket_size = 64;

// The filter of the words, indexed by their position in the list. Words of
// fewer than three bytes are left out (the caller must look for them some
// other way).
QuadFilter make_quad_filter(std::span<const std::string_view> words);

inline std::uint32_t quad_hash(std::uint32_t folded_window) { return (folded_window * 0x9E3779B1u) >> 16; }

// The words whose first bytes may hash to `hash`.
std::span<const std::uint32_t> quad_bucket(const QuadFilter& filter, std::uint32_t hash);

// The first four bytes of a word as the filter reads them (0x20 bits set;
// a three-byte word's fourth byte 0) and the mask of the bytes it has: a
// folded window can begin the word only if (window & mask) == head.
struct QuadHead {
    std::uint32_t head = 0;
    std::uint32_t mask = 0;
};
QuadHead quad_head(std::string_view word);

// Calls visit(pos, window, words) for every position, left to right, whose
// first four bytes (zero past the end of the text) may begin one of the
// words; `window` is those bytes as the filter read them (little-endian, 0x20
// bits set) and `words` the indexes of the words that may begin there (and
// others of the same bucket). visit returns false to stop the scan.
template <class Visit>
void for_each_quad_candidate(const QuadFilter& filter, std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const std::uint8_t* hits = filter.hits.data();
    const auto hit = [hits](std::uint64_t folded, unsigned shift) {
        return hits[quad_hash(static_cast<std::uint32_t>(folded >> shift))];
    };
    const auto candidate = [&](std::uint32_t folded_window, std::size_t pos) {
        const std::uint32_t hash = quad_hash(folded_window);
        return hits[hash] == 0 || visit(pos, folded_window, quad_bucket(filter, hash));
    };
    constexpr std::uint64_t fold = 0x2020202020202020u;
    std::size_t pos = 0;
    const auto load = [bytes](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        return word | fold;
    };
    // One eight-byte load gives the windows of four positions; eight
    // positions are probed together, and a block with no hit costs one
    // branch.
    for (; pos + 12 <= size; pos += 8) {
        const std::uint64_t low = load(pos);
        const std::uint64_t high = load(pos + 4);
        if ((hit(low, 0) | hit(low, 8) | hit(low, 16) | hit(low, 24) | hit(high, 0) | hit(high, 8) |
             hit(high, 16) | hit(high, 24)) == 0) {
            continue;
        }
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint64_t word = k < 4 ? low : high;
            if (!candidate(static_cast<std::uint32_t>(word >> (8 * (k % 4))), pos + k)) return;
        }
    }
    for (; pos < size; ++pos) {
        std::uint32_t window = 0;
        for (std::size_t k = 0; k < 4 && pos + k < size; ++k) {
            window |= static_cast<std::uint32_t>(bytes[pos + k]) << (8 * k);
        }
        if (!candidate(window | static_cast<std::uint32_t>(fold), pos)) return;
    }
}

// ---- Tables of fixed patterns ---------------------------------------------

// A set of fixed patterns found together in one pass over a text, instead of
// one scan per pattern. Build it once per table (a function-local
// `static const` is fine: it never changes after construction) and query it
// per text. Patterns are indexed by their position in the list given; empty
// patterns never match; duplicates are allowed and each gets its own answer.
//
// Cost: one bit test per byte of text, plus a comparison wherever a pattern's
// first two bytes occur. Keep patterns whose first two bytes are everyday
// code (context words such as "co" of "confluent") out of the set: test them
// with a plain find only once a row has fired, as the queue extractor does.
// Where a pattern may match. WholeWord: a pattern that begins with an
// identifier character names a whole call or word ("io(", "publish("), so it
// matches only where the character before it does not continue an
// identifier ("socket.io(" and " io(" match, ".ratio(" and "Dio(" do not).
// Patterns beginning with other characters (".emit(", "@Query(") match
// anywhere either way.
enum class PatternStart : std::uint8_t { Anywhere, WholeWord };

// Whether the pattern found at `pos` may match there under the rule.
bool pattern_may_start(std::string_view text, std::size_t pos, std::string_view pattern, PatternStart start);

struct PatternSet {
    std::vector<std::string> patterns;
    // Whether ASCII letters match in either case (the patterns and every
    // byte table below are then kept lower-cased).
    bool any_case = false;
    // Per pattern, whether it matches only as a whole word (the set's
    // PatternStart, except for the patterns that end a name by design).
    std::vector<bool> whole_word;
    // Indexes of the patterns that begin with each byte, in list order.
    std::array<std::vector<std::uint32_t>, 256> by_first_byte;
    // Prefilter: whether some pattern begins with the byte, and whether some
    // pattern begins with the byte pair (first << 8 | second; a one-byte
    // pattern admits every second byte).
    std::array<bool, 256> starts{};
    std::vector<std::uint64_t> pair_filter;  // 65536 bits
    // Each pattern's first (up to) four bytes as a little-endian word and the
    // mask of the bytes it has, to reject candidates without a full compare.
    std::vector<std::uint32_t> heads;
    std::vector<std::uint32_t> head_masks;
    // The distinct two-byte prefixes (first bytes, second bytes) and the
    // bytes of one-byte patterns, for the block scan that tests sixteen
    // positions at once.
    std::vector<unsigned char> prefix_firsts;
    std::vector<unsigned char> prefix_seconds;
    std::vector<unsigned char> single_bytes;
    // When every pattern has three bytes or more and their distinct
    // three-byte prefixes are few, those prefixes: the block scan then tests
    // three bytes per position, and far fewer positions reach a comparison.
    std::vector<unsigned char> triple_firsts;
    std::vector<unsigned char> triple_seconds;
    std::vector<unsigned char> triple_thirds;
    // When every pattern has three bytes or more but their three-byte
    // prefixes are too many for the block scan to test cheaply, the
    // four-byte prefilter instead: one probe per position, whatever their
    // number.
    std::optional<QuadFilter> quad;
};

// `name_ends` lists patterns that are the end of a name by design
// ("Subject.next(" of "orderSubject.next("): they match anywhere whatever
// `start` says.
PatternSet make_pattern_set(std::span<const std::string_view> patterns,
                            PatternStart start = PatternStart::Anywhere,
                            std::span<const std::string_view> name_ends = {});

// A set whose patterns match with ASCII letters in any case ("SELECT ",
// "Select " and "select " all match "select "); the scan folds case as it
// reads, it never builds a lower-cased copy of the text.
PatternSet make_any_case_pattern_set(std::span<const std::string_view> patterns);

// The `pattern` fields of a table's rows in row order, followed by `extra`.
template <typename Rows>
std::vector<std::string_view> table_patterns(const Rows& rows, std::span<const std::string_view> extra = {}) {
    std::vector<std::string_view> patterns;
    patterns.reserve(std::size(rows) + extra.size());
    for (const auto& row : rows) patterns.push_back(row.pattern);
    patterns.insert(patterns.end(), extra.begin(), extra.end());
    return patterns;
}

// The PatternSet of a table whose rows carry a `pattern` field: pattern i is
// row i's, followed by `extra` patterns (indexes rows.size() onwards).
template <typename Rows>
PatternSet make_table_pattern_set(const Rows& rows, PatternStart start = PatternStart::Anywhere,
                                  std::span<const std::string_view> name_ends = {},
                                  std::span<const std::string_view> extra = {}) {
    return make_pattern_set(table_patterns(rows, extra), start, name_ends);
}

// The lowest offset of each pattern in the text, npos where it does not
// occur; result[i] belongs to patterns[i]. Stops as soon as all are found.
std::vector<std::size_t> first_occurrences(const PatternSet& set, std::string_view text);

// Every occurrence of each pattern, as a left-to-right search that resumes
// right after each match finds them (so a pattern's own occurrences never
// overlap, e.g. "aa" in "aaaa" at 0 and 2); result[i] ascending.
std::vector<std::vector<std::size_t>> all_occurrences(const PatternSet& set, std::string_view text);

// Whether some pattern of the set occurs; the scan stops at the first match.
bool any_occurs(const PatternSet& set, std::string_view text);

// Whether pattern `index` occurs (given first_occurrences' result).
inline bool occurs(std::span<const std::size_t> firsts, std::size_t index) { return firsts[index] != npos; }

// Repeated "next occurrence of this pattern at or after p" over one text,
// remembered as ForwardSearch is: positions that do not move back cost one
// pass over the text in all, whatever the case of its bytes (a plain search
// in either letter case, asked again and again, rereads the text up to the
// next byte of the case that is missing each time).
struct PatternSearch {
    std::string_view pattern;
    bool any_case = false;      // ASCII letters match in either case
    bool whole_word = false;    // not where the character before continues an identifier
    ForwardSearch first_bytes;  // the pattern's first byte (in both cases with any_case)
};

PatternSearch pattern_search(std::string_view text, std::string_view pattern, bool any_case, bool whole_word = false);

// The search for pattern `index` of the set, under its letter-case and start
// rules.
PatternSearch pattern_search(const PatternSet& set, std::size_t index, std::string_view text);

// The next occurrence at or after `from`; npos when none. An empty pattern
// is never found.
std::size_t find_next(PatternSearch& search, std::size_t from);

// The first occurrence of the set's pattern `index` at or after `from` that
// accept(pos) takes; npos when there is none. One pass over the text from
// `from` on, however many occurrences accept turns down.
template <class Accept>
std::size_t first_accepted_occurrence(const PatternSet& set, std::size_t index, std::string_view text,
                                      std::size_t from, Accept&& accept) {
    PatternSearch search = pattern_search(set, index, text);
    for (std::size_t at = find_next(search, from); at != npos; at = find_next(search, at + 1)) {
        if (accept(at)) return at;
    }
    return npos;
}

}  // namespace tarnwick
