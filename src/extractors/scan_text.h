// The text toolkit every extractor is built from: quoted-literal readers in
// the variants the extractors need, a one-pass matcher for tables of fixed
// patterns, and the builder of an ExtractorOutput (dedup set, node ids, nav
// registration, the edge from the module).
//
// Included with it, for the same scans: text/text_helpers.h (lines
// via split_lines / next_line, ASCII case, QuotedLiteral and
// read_quoted_literal, trim_char, UTF-8 characters) and
// parsers/code/frame/scan_text.h (skip_white_space, byte_before/byte_at,
// is_word_start, identifier runs, text_before / text_after: byte windows
// that end on character boundaries, find_ignoring_ascii_case). Trimming of
// Unicode White_Space is trim_whitespace in text/unicode_text.h.
//
// All searches are byte-wise and case-sensitive. Every function accepts any
// byte string (invalid UTF-8 included), never reads outside the text, and
// treats a position at or past the end as "nothing left". Positions are byte
// offsets into the text given; `npos` means "not found".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extractors/extractor_output.h"
#include "parsers/code/frame/scan_text.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {

inline constexpr std::size_t npos = std::string_view::npos;

// ---- Positions ---------------------------------------------------------------

// The first occurrence of `needle` at or after `from`; npos when there is
// none or `from` is past the end. An empty needle is found at `from` (when
// `from` <= text.size()).
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from);

// Whether `text` holds `needle` at byte `pos` (false when it would run past
// the end).
bool starts_at(std::string_view text, std::size_t pos, std::string_view needle);

// The bytes of Unicode White_Space that start the line.
inline std::size_t indentation_of(std::string_view line) { return skip_white_space(line, 0); }

// The text after the last Unicode White_Space character (the whole text when
// it holds none; "" when it ends in white space).
std::string_view last_word(std::string_view text);

// ---- Quoted literals -------------------------------------------------------

// Which characters open a literal.
enum class Quotes : std::uint8_t {
    DoubleSingle,          // " and '
    DoubleSingleBacktick,  // ", ' and `
};

// Whether a backslash inside a literal makes the scan skip the byte after it
// (the content stays raw: escapes are never undone).
enum class Escapes : std::uint8_t { None, BackslashSkips };

bool is_quote(char c, Quotes quotes);

// Literals are QuotedLiteral values of text_helpers.h: the raw body between
// the quotes (a view into the text, escapes not decoded) and the position
// right after the closing quote.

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

// ---- String literals of a language -----------------------------------------

// How a language writes comments and string literals, for the scans that read
// only the text inside literals (never comments, imports or code).
struct LiteralSyntax {
    bool hash_comments = false;       // # to the end of the line
    bool slash_comments = false;      // // to the end of the line, and /* ... */
    bool semicolon_comments = false;  // ; to the end of the line
    bool single_quotes = false;       // '...' is a string (not a lifetime or a quoted symbol)
    bool single_quotes_span_lines = false;
    bool backticks = false;           // `...` (template literals, raw strings)
    bool triple_quotes = false;       // """...""" and '''...'''
};

// The syntax of a language tag of the language table; C-like comments and
// double quotes for a tag it does not know.
LiteralSyntax literal_syntax_of(std::string_view language);

// The bodies (raw, escapes not decoded) of the string literals of the text,
// in order. Double-quoted literals may span lines; an unclosed literal is no
// literal, its opening quote is read as code.
std::vector<std::string_view> string_literal_bodies(std::string_view text, const LiteralSyntax& syntax);

// ---- Balanced brackets -----------------------------------------------------

// The offset of the bracket that closes the one at `open`: scanning from
// open + 1, every byte of `openers` raises the depth and every byte of
// `closers` lowers it, and quoted strings (double quote, single quote,
// backtick; a backslash skips the byte after it) are skipped whole, brackets
// inside them not counted. npos when the depth never returns to zero, an
// unclosed string included, or when `open` is past the end.
std::size_t matching_close(std::string_view text, std::size_t open, std::string_view openers,
                           std::string_view closers);

// What scans for a closing bracket learnt when they ran off the end of the
// text. Such a scan reads every later opening bracket it meets outside a
// string exactly as a scan started there would, so it answers those too.
struct CloseMemo {
    std::unordered_map<std::size_t, std::size_t> learnt;  // opening offset -> closing offset or npos
};

// matching_close for the bracket that ends an occurrence of `call` (a pattern
// whose last byte is the opening bracket, such as ".route("), answered from
// the memo when an earlier unclosed scan met it. Only brackets that end an
// occurrence of `call` are remembered; one memo serves one (call, openers,
// closers).
std::size_t matching_close_remembered(std::string_view text, std::size_t open, std::string_view openers,
                                      std::string_view closers, std::string_view call, CloseMemo& memo);

// Calls visit(at, open, close) for every occurrence of `call` (a pattern
// ending in its opening bracket) at `at`, with `open` its bracket and `close`
// the bracket closing it or npos. visit returns the offset to search on from
// (taken as at + 1 when not past at). Many unclosed calls cost one scan to the
// end, not one each.
template <class Visit>
void for_each_bracketed_call(std::string_view text, std::string_view call, std::string_view openers,
                             std::string_view closers, Visit&& visit) {
    CloseMemo memo;
    for_each_occurrence(text, call, [&](std::size_t at) {
        const std::size_t open = at + call.size() - 1;
        return visit(at, open, matching_close_remembered(text, open, openers, closers, call, memo));
    });
}

// ---- Forward searches ------------------------------------------------------

// Repeated "first of these bytes at or after p" over one text for positions
// that never move back: a search runs again only once p has passed its last
// answer, so any number of questions costs one pass (many markers that all
// reach for the same far-away byte stay linear). A position before an
// earlier one is answered correctly too, by a fresh search.
struct ForwardByteSearch {
    std::string_view text;
    std::string_view bytes;     // the bytes looked for (an ASCII set)
    bool skip_escaped = false;  // pass over a byte after an odd run of backslashes
    std::size_t asked_from = 0;
    std::size_t answer = npos;
    bool asked = false;
};

ForwardByteSearch forward_byte_search(std::string_view text, std::string_view bytes, bool skip_escaped = false);

// The first byte of the set at or after `from`; npos when none. With
// skip_escaped, a byte preceded by an odd number of backslashes does not
// count: the same answer a backslash-skipping scan gives when it starts on a
// byte that is not a backslash (an opening quote, a line start).
std::size_t find_forward(ForwardByteSearch& search, std::size_t from);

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
};

// `name_ends` lists patterns that are the end of a name by design
// ("Subject.next(" of "orderSubject.next("): they match anywhere whatever
// `start` says.
PatternSet make_pattern_set(std::span<const std::string_view> patterns,
                            PatternStart start = PatternStart::Anywhere,
                            std::span<const std::string_view> name_ends = {});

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

// Whether pattern `index` occurs (given first_occurrences' result).
inline bool occurs(std::span<const std::size_t> firsts, std::size_t index) { return firsts[index] != npos; }

// ---- Building an ExtractorOutput ------------------------------------------

// One extractor call's output under construction: the nodes, edges and nav
// so far, the call's deduplication keys, and what every node of the call
// shares (module id as parent and edge source, repository, confidence).
struct OutputBuilder {
    ExtractorOutput output;
    std::unordered_set<std::string> seen_keys;
    NodeId module_id = 0;
    RepoId repo = 0;
    Confidence confidence = Confidence::Medium;
};

// An empty builder: empty output, nav from code_nav_new, empty key set.
OutputBuilder start_output(NodeId module_id, RepoId repo, Confidence confidence);

// Adds `key` to the call's set; true when it was not there yet (the finding
// is new and should make a node).
bool claim_key(OutputBuilder& builder, std::string_view key);

// Makes one node: id node_id("code", repo, kind, qname), the builder's repo
// and confidence, the given cells; pushes it and registers it with add_node
// (name, qname, kind, parent = the module id). Returns the id. No dedup.
NodeId push_node(OutputBuilder& builder, NodeKind kind, std::string_view name, std::string_view qname,
                 std::vector<Cell> cells = {});

// push_node with an explicit confidence and parent (none: registered without
// parent), for extractors whose nodes differ from the call's defaults.
NodeId push_node_with(OutputBuilder& builder, NodeKind kind, std::string_view name, std::string_view qname,
                      Confidence confidence, std::optional<NodeId> parent, std::vector<Cell> cells = {});

// Pushes the edge module id -> `to` with the category and the builder's
// confidence.
void push_module_edge(OutputBuilder& builder, NodeId to, EdgeCategory category);

// The usual finding in one call: when `key` is new, push_node with
// qname = prefix + name and return its id; none when the key was seen.
std::optional<NodeId> add_finding(OutputBuilder& builder, std::string_view key, NodeKind kind,
                                  std::string_view prefix, std::string_view name);

// The finished output (the key set is dropped).
ExtractorOutput finish_output(OutputBuilder&& builder);

}  // namespace tarnwick
