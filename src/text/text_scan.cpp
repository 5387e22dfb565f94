#include "text/text_scan.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <utility>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool is_run_byte(char c, std::string_view also) { return is_identifier_byte(c) || in_set(c, also); }

}  // namespace

bool is_identifier_byte(char c) { return is_ascii_alnum(c) || c == '_'; }

std::optional<char> byte_before(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) return std::nullopt;
    return text[pos - 1];
}

std::optional<char> byte_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    return text[pos];
}

bool is_word_start(std::string_view text, std::size_t pos, std::string_view also) {
    const auto before = byte_before(text, pos);
    return !before || !is_run_byte(*before, also);
}

bool follows_identifier_character(std::string_view text, std::size_t pos) {
    const auto before = byte_before(text, pos);
    if (!before) return false;
    if (is_identifier_byte(*before) || *before == '$') return true;
    if (static_cast<unsigned char>(*before) < 0x80) return false;
    // Back over at most three continuation bytes to the character's lead byte.
    std::size_t lead = pos - 1;
    while (lead > 0 && pos - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const Utf8Char c = decode_utf8_char(text, lead);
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
    if (find_white_space(line, keyword.size()) != keyword.size()) return std::nullopt;
    return trim_whitespace(line.substr(keyword.size()));
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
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
    if (pattern.empty() || from > text.size() || text.size() - from < pattern.size()) return std::string_view::npos;
    // The candidates are the places of the first byte in either case, each
    // case found by a byte search that resumes past the candidate it gave.
    constexpr std::size_t npos = std::string_view::npos;
    const char lower = ascii_lower(pattern[0]);
    const char upper = ascii_upper(pattern[0]);
    const std::size_t last_start = text.size() - pattern.size();
    std::size_t next_lower = text.find(lower, from);
    std::size_t next_upper = lower == upper ? npos : text.find(upper, from);
    while (true) {
        const std::size_t pos = std::min(next_lower, next_upper);
        if (pos == npos || pos > last_start) return npos;
        std::size_t k = 1;
        while (k < pattern.size() && ascii_lower(text[pos + k]) == ascii_lower(pattern[k])) ++k;
        if (k == pattern.size()) return pos;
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
    std::string out = first.valid ? upper_case_of(first.code_point) : std::string(word.substr(0, 1));
    out.append(word.substr(first.length));
    return out;
}



std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) return npos;
    return text.find(needle, from);
}

bool starts_at(std::string_view text, std::size_t pos, std::string_view needle) {
    // The first byte decides most calls without a comparison call.
    return pos <= text.size() && text.size() - pos >= needle.size() &&
           (needle.empty() || text[pos] == needle[0]) && text.compare(pos, needle.size(), needle) == 0;
}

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
    if (rest.empty()) return std::nullopt;
    const std::size_t end = rest.find('\n');
    if (end == npos) {
        const std::string_view last = rest;
        rest = {};
        return last;
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (const auto line = next_line(text)) lines.push_back(*line);
    return lines;
}

std::size_t line_start_of(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    const std::size_t feed = pos == 0 ? npos : text.rfind('\n', pos - 1);
    return feed == npos ? 0 : feed + 1;
}

// ---- Trimming ----------------------------------------------------------------

std::string_view trim_prefix_repeatedly(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return text;
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

std::string_view trim_quotes(std::string_view text) {
    const auto first = text.find_first_not_of("\"'");
    if (first == npos) return {};
    const auto last = text.find_last_not_of("\"'");
    return text.substr(first, last - first + 1);
}

std::string_view strip_matching_quotes(std::string_view text, std::string_view quotes) {
    if (text.size() >= 2 && text.front() == text.back() && quotes.find(text.front()) != npos) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// ---- Quoted literals ---------------------------------------------------------

std::optional<QuotedLiteral> read_quoted_literal(std::string_view text, std::size_t open) {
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

std::optional<QuotedLiteral> find_quoted_literal(std::string_view text, std::string_view quotes) {
    const std::size_t open = text.find_first_of(quotes);
    if (open == npos) return std::nullopt;
    return read_quoted_literal(text, open);
}

bool is_quote(char c, Quotes quotes) {
    return c == '"' || c == '\'' || (c == '`' && quotes == Quotes::DoubleSingleBacktick);
}

std::optional<QuotedLiteral> quoted_literal_at(std::string_view text, std::size_t pos, Quotes quotes,
                                               Escapes escapes) {
    if (pos >= text.size() || !is_quote(text[pos], quotes)) return std::nullopt;
    if (escapes == Escapes::BackslashSkips) return read_quoted_literal(text, pos);
    const std::size_t start = pos + 1;
    const std::size_t close = text.find(text[pos], start);
    if (close == npos) return std::nullopt;
    return QuotedLiteral{text.substr(start, close - start), close + 1};
}

std::optional<QuotedLiteral> first_quoted_literal_from(std::string_view text, std::size_t pos,
                                                       Quotes quotes, Escapes escapes) {
    if (pos >= text.size()) return std::nullopt;
    const std::string_view set = quotes == Quotes::DoubleSingleBacktick ? "\"'`" : "\"'";
    const std::size_t open = text.find_first_of(set, pos);
    if (open == npos) return std::nullopt;
    return quoted_literal_at(text, open, quotes, escapes);
}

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
    const std::size_t at = text.find(pattern);
    if (at == npos) return std::nullopt;
    return literal_body_at(text, at + pattern.size(), rule);
}

// ---- String literals of a language -----------------------------------------

LiteralSyntax literal_syntax_of(std::string_view language) {
    LiteralSyntax syntax;
    const auto is = [&](std::initializer_list<std::string_view> tags) {
        return std::find(tags.begin(), tags.end(), language) != tags.end();
    };
    syntax.hash_comments = is({"python", "ruby", "elixir", "php", "terraform"});
    syntax.semicolon_comments = is({"clojure"});
    syntax.slash_comments = !is({"python", "ruby", "elixir", "clojure"});
    syntax.single_quotes = !is({"rust", "clojure", "terraform"});
    syntax.single_quotes_span_lines = is({"ruby", "php", "elixir"});
    syntax.backticks = is({"typescript", "js", "react", "angular", "vue", "go"});
    syntax.triple_quotes = is({"python", "java", "scala", "swift", "dart", "csharp", "elixir"});
    syntax.character_quotes = is({"rust"});
    if (is({"ruby"})) syntax.heredocs = Heredocs::Ruby;
    if (is({"php"})) syntax.heredocs = Heredocs::Php;
    return syntax;
}

namespace {

// A literal's body and the offset after its closing quote.
struct LiteralFound {
    std::string_view body;
    std::size_t end = 0;
};

// The literal whose quote opens at `open`: its body, or the offset where the
// search for its closing quote gave up (the end of the text, or of the line
// for a literal that may not span lines).
struct LiteralSearch {
    std::optional<LiteralFound> found;
    std::size_t gave_up_at = 0;
};

LiteralSearch search_literal(std::string_view text, std::size_t open, std::string_view quote, bool spans_lines) {
    const std::size_t body = open + quote.size();
    for (std::size_t pos = body; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '\\') {
            ++pos;
        } else if (c == '\n' && !spans_lines) {
            return {std::nullopt, pos};
        } else if (c == quote[0] && starts_at(text, pos, quote)) {
            return {LiteralFound{text.substr(body, pos - body), pos + quote.size()}, 0};
        }
    }
    return {std::nullopt, text.size()};
}

std::size_t line_end_from(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
    return end == npos ? text.size() : end;
}

// The character literal whose quote opens at `open`: one character, or an
// escape of at most ten bytes ('\u{10FFFF}'), and the closing quote. None
// for a lifetime or a label ('a, 'outer:).
std::optional<LiteralFound> character_literal_at(std::string_view text, std::size_t open) {
    constexpr std::size_t longest_escape = 10;
    const std::size_t body = open + 1;
    if (body >= text.size() || text[body] == '\'' || text[body] == '\n') return std::nullopt;
    std::size_t close = npos;
    if (text[body] == '\\') {
        // The byte after the backslash is escaped, a quote included.
        const std::size_t limit = std::min(text.size(), body + longest_escape);
        for (std::size_t pos = body + 2; pos < limit && text[pos] != '\n'; ++pos) {
            if (text[pos] == '\'') {
                close = pos;
                break;
            }
        }
    } else {
        const std::size_t after = body + utf8_char_length(text, body);
        if (byte_at(text, after) == '\'') close = after;
    }
    if (close == npos) return std::nullopt;
    return LiteralFound{text.substr(body, close - body), close + 1};
}

// ---- Heredocs ----

// How the closing line of a heredoc is written.
enum class HeredocClose : std::uint8_t {
    FirstByte,   // Ruby <<ID: the marker alone, at the start of the line
    Indented,    // Ruby <<~ID and <<-ID: the marker alone after any indentation
    MarkerFirst, // PHP: the marker after any indentation, code after it
};

struct HeredocOpener {
    std::string_view marker;
    HeredocClose close = HeredocClose::Indented;
    std::size_t end = 0;  // the offset after the opener
};

constexpr std::string_view line_blanks = " \t";

// The marker at pos, bare or in a pair of the quotes: an identifier that
// does not start with a digit; and the offset after it (past its quote).
std::optional<std::pair<std::string_view, std::size_t>> heredoc_marker_at(std::string_view text, std::size_t pos,
                                                                          std::string_view quotes) {
    const auto first = byte_at(text, pos);
    const bool quoted = first && in_set(*first, quotes);
    const std::size_t start = quoted ? pos + 1 : pos;
    const std::string_view marker = identifier_run(text, start);
    if (marker.empty() || is_ascii_digit(marker.front())) return std::nullopt;
    std::size_t end = start + marker.size();
    if (quoted) {
        if (byte_at(text, end) != *first) return std::nullopt;
        ++end;
    }
    return std::pair{marker, end};
}

// The Ruby opener at pos ("<<" there). A bare <<ID takes a marker in upper
// case and must not follow a value (`x<<Y` and `class <<self` shift or
// open a singleton class).
std::optional<HeredocOpener> ruby_heredoc_opener_at(std::string_view text, std::size_t pos) {
    const auto sign = byte_at(text, pos + 2);
    const bool indented = sign == '~' || sign == '-';
    const std::size_t at = pos + (indented ? 3 : 2);
    constexpr std::string_view quotes = "'\"`";
    const auto marker = heredoc_marker_at(text, at, quotes);
    if (!marker) return std::nullopt;
    if (!indented) {
        const auto before = byte_before(text, pos);
        if (before && (is_identifier_byte(*before) || in_set(*before, ")]}"))) return std::nullopt;
        const char first = marker->first.front();
        if (!in_set(text[at], quotes) && !is_ascii_upper(first) && first != '_') return std::nullopt;
    }
    return HeredocOpener{marker->first, indented ? HeredocClose::Indented : HeredocClose::FirstByte, marker->second};
}

// The PHP opener at pos ("<<<" there): blanks, the marker (bare, "ID" or
// 'ID') and the end of the line.
std::optional<HeredocOpener> php_heredoc_opener_at(std::string_view text, std::size_t pos) {
    const auto marker = heredoc_marker_at(text, skip_bytes(text, pos + 3, line_blanks), "'\"");
    if (!marker) return std::nullopt;
    std::size_t end = marker->second;
    if (byte_at(text, end) == '\r') ++end;
    if (byte_at(text, end) != '\n') return std::nullopt;
    return HeredocOpener{marker->first, HeredocClose::MarkerFirst, marker->second};
}

std::optional<HeredocOpener> heredoc_opener_at(std::string_view text, std::size_t pos, Heredocs heredocs) {
    if (!starts_at(text, pos, "<<")) return std::nullopt;
    if (heredocs == Heredocs::Php) {
        return starts_at(text, pos, "<<<") ? php_heredoc_opener_at(text, pos) : std::nullopt;
    }
    return heredocs == Heredocs::Ruby ? ruby_heredoc_opener_at(text, pos) : std::nullopt;
}

// The lines that may close a heredoc, found at the first opener: per
// identifier that starts a line after its indentation, the offsets of those
// lines in text order. An opener looks only at the lines of its own marker,
// and the lines it passes over are passed over once per closing form: a
// search that found no closing line marks its marker and form closed for
// every later opener, and a search that found one is followed by openers
// after it.
struct HeredocEnds {
    std::unordered_map<std::string_view, std::vector<std::size_t>> lines_by_marker;
    // Per marker and closing form, the body start from which no closing line comes.
    std::unordered_map<std::string_view, std::array<std::size_t, 3>> hopeless_from;
};

HeredocEnds heredoc_ends(std::string_view text, std::size_t from) {
    HeredocEnds ends;
    for (std::size_t line = from; line < text.size();) {
        const std::string_view marker = identifier_run(text, skip_bytes(text, line, line_blanks));
        if (!marker.empty()) ends.lines_by_marker[marker].push_back(line);
        const std::size_t feed = text.find('\n', line);
        if (feed == npos) break;
        line = feed + 1;
    }
    return ends;
}

// Whether the line at `line`, whose marker-like identifier is the opener's
// marker, closes the heredoc; `marker_end` is set to the offset after it.
bool closes_heredoc(std::string_view text, std::size_t line, const HeredocOpener& opener, std::size_t* marker_end) {
    const std::size_t start = skip_bytes(text, line, line_blanks);
    const std::size_t end = start + opener.marker.size();
    *marker_end = end;
    if (opener.close == HeredocClose::MarkerFirst) {
        // A byte past ASCII continues a PHP label.
        const auto next = byte_at(text, end);
        return !next || static_cast<unsigned char>(*next) < 0x80;
    }
    if (opener.close == HeredocClose::FirstByte && start != line) return false;
    const std::size_t rest = skip_bytes(text, end, " \t\r");
    return rest == text.size() || text[rest] == '\n';
}

// The heredoc body that starts at body_start: its span and body; none when
// no closing line comes.
std::optional<LiteralFound> heredoc_body(std::string_view text, std::size_t body_start, const HeredocOpener& opener,
                                         HeredocEnds& ends) {
    const auto lines = ends.lines_by_marker.find(opener.marker);
    if (lines == ends.lines_by_marker.end()) return std::nullopt;
    auto hopeless = ends.hopeless_from.try_emplace(opener.marker, std::array<std::size_t, 3>{npos, npos, npos}).first;
    std::size_t& hopeless_from = hopeless->second[static_cast<std::size_t>(opener.close)];
    if (body_start >= hopeless_from) return std::nullopt;
    const std::vector<std::size_t>& starts = lines->second;
    for (auto line = std::lower_bound(starts.begin(), starts.end(), body_start); line != starts.end(); ++line) {
        std::size_t marker_end = 0;
        if (!closes_heredoc(text, *line, opener, &marker_end)) continue;
        // The line feed before the closing line (and a carriage return
        // before it) ends the line it closes, not the body.
        std::size_t body_end = *line;
        if (body_end > body_start) --body_end;
        if (body_end > body_start && text[body_end - 1] == '\r') --body_end;
        return LiteralFound{text.substr(body_start, body_end - body_start), marker_end};
    }
    hopeless_from = body_start;
    return std::nullopt;
}

// Reads the bodies of the heredocs opened on the line that ends at
// `line_feed`, one after the other: on_literal(span, body) for each that
// closes. Returns the offset to read the code on from: after the last
// closing marker, or the line feed when none closed.
template <class OnLiteral>
std::size_t read_heredoc_bodies(std::string_view text, std::size_t line_feed, std::span<const HeredocOpener> openers,
                                std::optional<HeredocEnds>& ends, OnLiteral&& on_literal) {
    std::size_t body_start = line_feed + 1;
    std::size_t resume = line_feed;
    for (const HeredocOpener& opener : openers) {
        if (body_start > text.size()) break;
        if (!ends) ends = heredoc_ends(text, body_start);
        const auto body = heredoc_body(text, body_start, opener, *ends);
        if (!body) continue;
        on_literal(TextSpan{body_start, body->end}, body->body);
        resume = body->end;
        body_start = line_end_from(text, body->end) + 1;
    }
    return resume;
}

// Reads the text as the syntax writes it, left to right: on_comment(span)
// for every comment, on_literal(span, body) for every closed literal. A quote
// inside a comment and a comment marker inside a literal open nothing.
template <class OnComment, class OnLiteral>
void walk_comments_and_literals(std::string_view text, const LiteralSyntax& syntax, OnComment&& on_comment,
                                OnLiteral&& on_literal) {
    // Per quote form, the offset before which an opening quote cannot close:
    // a search that ran to the end (of the text or the line) is not run again
    // from a later quote of the same form, so unclosed quotes cost one pass.
    enum Form : std::size_t { Triple, Double, Single, Backtick, FormCount };
    std::array<std::size_t, FormCount> hopeless_before{};
    // Only these bytes can open a comment or a literal; runs of other bytes
    // are code and are passed over without a closer look.
    static constexpr std::array<bool, 256> may_open_plain = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'"', '\'', '`', '/', '#', ';'}) table[c] = true;
        return table;
    }();
    static constexpr std::array<bool, 256> may_open_heredoc = [] {
        std::array<bool, 256> table = may_open_plain;
        table['<'] = true;
        return table;
    }();
    const bool heredocs = syntax.heredocs != Heredocs::None;
    const std::array<bool, 256>& may_open = heredocs ? may_open_heredoc : may_open_plain;
    // The heredocs opened on the current line, whose bodies start after its
    // line feed; a comment or literal that runs past that line feed leaves
    // them without a body.
    std::vector<HeredocOpener> openers;
    std::size_t openers_line_feed = npos;
    std::optional<HeredocEnds> heredoc_lines;
    // Many openers on one line (or on a last line without a line feed) ask
    // for the same line feed.
    ForwardSearch line_feeds = forward_byte_search(text, "\n");
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!openers.empty() && pos > openers_line_feed) openers.clear();
        const std::size_t limit = openers.empty() ? text.size() : openers_line_feed;
        while (pos < limit && !may_open[static_cast<unsigned char>(text[pos])]) ++pos;
        if (!openers.empty() && pos == openers_line_feed) {
            pos = read_heredoc_bodies(text, openers_line_feed, openers, heredoc_lines, on_literal);
            openers.clear();
            continue;
        }
        if (pos >= text.size()) break;
        const char c = text[pos];
        if (c == '<' && heredocs) {
            const auto opener = heredoc_opener_at(text, pos, syntax.heredocs);
            const std::size_t line_feed = opener ? find_forward(line_feeds, opener->end) : npos;
            if (line_feed == npos) {
                ++pos;
                continue;
            }
            openers.push_back(*opener);
            openers_line_feed = line_feed;
            pos = opener->end;
            continue;
        }
        const bool slash = syntax.slash_comments && c == '/';
        if ((slash && starts_at(text, pos, "//")) || (syntax.hash_comments && c == '#') ||
            (syntax.semicolon_comments && c == ';')) {
            const std::size_t end = line_end_from(text, pos);
            on_comment(TextSpan{pos, end});
            pos = end;
            continue;
        }
        if (slash && starts_at(text, pos, "/*")) {
            const std::size_t close = find_from(text, "*/", pos + 2);
            const std::size_t end = close == npos ? text.size() : close + 2;
            on_comment(TextSpan{pos, end});
            pos = end;
            continue;
        }
        if (c == '\'' && !syntax.single_quotes && syntax.character_quotes) {
            const auto character = character_literal_at(text, pos);
            if (!character) {
                ++pos;
                continue;
            }
            on_literal(TextSpan{pos, character->end}, character->body);
            pos = character->end;
            continue;
        }
        std::optional<Form> form;
        std::string_view quote;
        bool spans_lines = true;
        if (syntax.triple_quotes && (starts_at(text, pos, "\"\"\"") || starts_at(text, pos, "'''"))) {
            form = Triple;
            quote = text.substr(pos, 3);
        } else if (c == '"') {
            form = Double;
            quote = "\"";
        } else if (c == '\'' && syntax.single_quotes) {
            form = Single;
            quote = "'";
            spans_lines = syntax.single_quotes_span_lines;
        } else if (c == '`' && syntax.backticks) {
            form = Backtick;
            quote = "`";
        }
        if (!form || pos < hopeless_before[*form]) {
            ++pos;
            continue;
        }
        const LiteralSearch search = search_literal(text, pos, quote, spans_lines);
        if (!search.found) {
            hopeless_before[*form] = search.gave_up_at;
            ++pos;
            continue;
        }
        on_literal(TextSpan{pos, search.found->end}, search.found->body);
        pos = search.found->end;
    }
}

}  // namespace

std::vector<StringLiteral> string_literals(std::string_view text, const LiteralSyntax& syntax) {
    std::vector<StringLiteral> literals;
    walk_comments_and_literals(
        text, syntax, [](TextSpan) {},
        [&](TextSpan span, std::string_view body) { literals.push_back(StringLiteral{span, body}); });
    return literals;
}

std::vector<std::string_view> string_literal_bodies(std::string_view text, const LiteralSyntax& syntax,
                                                    bool (*keep)(std::string_view)) {
    std::vector<std::string_view> bodies;
    walk_comments_and_literals(
        text, syntax, [](TextSpan) {},
        [&](TextSpan, std::string_view body) {
            if (keep == nullptr || keep(body)) bodies.push_back(body);
        });
    return bodies;
}

SourceLayout source_layout(std::string_view text, const LiteralSyntax& syntax) {
    SourceLayout layout;
    walk_comments_and_literals(
        text, syntax, [&](TextSpan comment) { layout.comments.push_back(comment); },
        [&](TextSpan literal, std::string_view) { layout.literals.push_back(literal); });
    return layout;
}

std::optional<TextSpan> span_holding(SpanCursor& cursor, std::size_t pos) {
    const std::span<const TextSpan> spans = cursor.spans;
    if (cursor.next == 0 || cursor.next > spans.size() || pos < spans[cursor.next - 1].end) {
        // The first question, or an earlier position than one asked before:
        // its place is looked up afresh.
        const auto after = std::upper_bound(spans.begin(), spans.end(), pos,
                                            [](std::size_t at, const TextSpan& span) { return at < span.end; });
        cursor.next = static_cast<std::size_t>(after - spans.begin());
    }
    while (cursor.next < spans.size() && spans[cursor.next].end <= pos) ++cursor.next;
    if (cursor.next < spans.size() && spans[cursor.next].begin <= pos) return spans[cursor.next];
    return std::nullopt;
}


// ---- Forward searches ------------------------------------------------------

ForwardSearch forward_search(std::string_view text, std::string_view needle) {
    return ForwardSearch{text, needle, false, false};
}

ForwardSearch forward_byte_search(std::string_view text, std::string_view bytes, bool skip_escaped) {
    return ForwardSearch{text, bytes, true, skip_escaped};
}

namespace {

std::size_t search_from(const ForwardSearch& search, std::size_t from) {
    if (!search.any_byte) {
        if (search.sought.empty() || from > search.text.size()) return npos;
        return search.text.find(search.sought, from);
    }
    std::size_t at = from;
    while (at < search.text.size()) {
        // One byte is a byte search (memchr), not a set look-up per byte.
        at = search.sought.size() == 1 ? search.text.find(search.sought[0], at)
                                       : search.text.find_first_of(search.sought, at);
        if (at == npos) return npos;
        std::size_t backslashes = 0;
        while (search.skip_escaped && backslashes < at && search.text[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
        ++at;
    }
    return npos;
}

}  // namespace

std::size_t find_forward(ForwardSearch& search, std::size_t from) {
    if (search.asked && from >= search.asked_from && (search.answer == npos || from <= search.answer)) {
        return search.answer;
    }
    search.asked = true;
    search.asked_from = from;
    search.answer = search_from(search, from);
    return search.answer;
}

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
    const std::size_t close = find_forward(reader.closers[reader.quotes.find(reader.text[open])], open + 1);
    if (close == npos) return std::nullopt;
    return LiteralSpan{open, reader.text.substr(open + 1, close - open - 1)};
}

// ---- Balanced brackets -----------------------------------------------------

namespace {

constexpr std::uint32_t match_unknown = 0;
constexpr std::uint32_t match_unclosed = 1;

// The one bracket scan. From open + 1 with the brackets still open on a
// stack (depth = its size): a quote skips its string, a known bracket its
// pair; every bracket closed is recorded in `match` (when given), and so is
// every bracket left open when the scan runs off the end or into an
// unclosed string, or meets a bracket known never to close.
std::size_t scan_to_close(std::string_view text, std::size_t open, const BracketRule& rule,
                          std::vector<std::uint32_t>* match) {
    std::vector<std::size_t> still_open{open};
    const auto give_up = [&] {
        if (match != nullptr) {
            for (const std::size_t at : still_open) (*match)[at] = match_unclosed;
        }
        return npos;
    };
    std::size_t pos = open + 1;
    while (pos < text.size()) {
        const char c = text[pos];
        if (rule.quotes.find(c) != npos) {
            const auto literal = read_quoted_literal(text, pos);
            if (!literal) return give_up();
            pos = literal->end;
            continue;
        }
        if (rule.openers.find(c) != npos) {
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
    return give_up();
}

}  // namespace

std::size_t matching_close(std::string_view text, std::size_t open, const BracketRule& rule) {
    if (open >= text.size()) return npos;
    return scan_to_close(text, open, rule, nullptr);
}

BracketMatcher bracket_matcher(std::string_view text, const BracketRule& rule) {
    return BracketMatcher{text, rule, {}};
}

std::size_t matching_close(BracketMatcher& matcher, std::size_t open) {
    const std::string_view text = matcher.text;
    if (open >= text.size()) return npos;
    // Offsets past what the table holds are matched without remembering.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() - 2) {
        return scan_to_close(text, open, matcher.rule, nullptr);
    }
    if (matcher.match.empty()) matcher.match.assign(text.size(), match_unknown);
    const std::uint32_t known = matcher.match[open];
    if (known != match_unknown) return known == match_unclosed ? npos : known - 2;
    return scan_to_close(text, open, matcher.rule, &matcher.match);
}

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
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') filled = true;
        if (rule.openers.find(c) != npos) {
            const std::size_t inner = matching_close(matcher, pos);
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
    QuadFilter filter;
    filter.hits.assign(quad_hash_count, 0);
    constexpr std::uint32_t buckets = quad_hash_count / quad_bucket_size;
    std::vector<std::vector<std::uint32_t>> per_bucket(buckets);
    const auto add_window = [&](std::uint32_t window, std::uint32_t index) {
        const std::uint32_t hash = quad_hash(window | 0x20202020u);
        filter.hits[hash] = 1;
        std::vector<std::uint32_t>& bucket = per_bucket[hash / quad_bucket_size];
        if (bucket.empty() || bucket.back() != index) bucket.push_back(index);
    };
    for (std::uint32_t index = 0; index < words.size(); ++index) {
        const std::string_view word = words[index];
        if (word.size() < 3) continue;
        std::uint32_t head = 0;
        for (std::size_t k = 0; k < 3; ++k) head |= static_cast<std::uint32_t>(static_cast<unsigned char>(word[k])) << (8 * k);
        if (word.size() >= 4) {
            add_window(head | (static_cast<std::uint32_t>(static_cast<unsigned char>(word[3])) << 24), index);
        } else {
            for (std::uint32_t fourth = 0; fourth < 256; ++fourth) add_window(head | (fourth << 24), index);
        }
    }
    filter.bucket_starts.reserve(buckets + 1);
    for (const std::vector<std::uint32_t>& bucket : per_bucket) {
        filter.bucket_starts.push_back(static_cast<std::uint32_t>(filter.bucket_words.size()));
        filter.bucket_words.insert(filter.bucket_words.end(), bucket.begin(), bucket.end());
    }
    filter.bucket_starts.push_back(static_cast<std::uint32_t>(filter.bucket_words.size()));
    return filter;
}

QuadHead quad_head(std::string_view word) {
    QuadHead head;
    for (std::size_t k = 0; k < word.size() && k < 4; ++k) {
        head.head |= (static_cast<std::uint32_t>(static_cast<unsigned char>(word[k])) | 0x20u) << (8 * k);
        head.mask |= std::uint32_t{0xFF} << (8 * k);
    }
    return head;
}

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

std::size_t pair_index(unsigned char first, unsigned char second) {
    return (static_cast<std::size_t>(first) << 8) | second;
}

bool pair_may_match(const PatternSet& set, unsigned char first, unsigned char second) {
    const std::size_t bit = pair_index(first, second);
    return (set.pair_filter[bit >> 6] >> (bit & 63)) & 1u;
}

// Four bytes as a little-endian word.
std::uint32_t load_word(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Calls on_match(index, pos) for every pattern occurring at every position,
// left to right (and at one position in list order). on_match returns false
// to stop the scan.
template <typename OnMatch>
void scan_patterns(const PatternSet& set, std::string_view text, OnMatch&& on_match) {
    const std::size_t size = text.size();
    if (size == 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // With any_case, bytes are compared with their ASCII letters lower-cased
    // (byte | 0x20 in the prefilters, which lets a few other bytes through to
    // the full comparison, never keeps a match out).
    const bool fold = set.any_case;
    const std::uint32_t fold_word = fold ? 0x20202020u : 0u;
    const auto first_byte = [&](unsigned char b) { return fold ? static_cast<unsigned char>(ascii_lower(static_cast<char>(b))) : b; };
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
            if (set.whole_word[index] && follows_identifier_character(text, pos)) continue;
            if (!on_match(index, pos)) return false;
        }
        return true;
    };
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
            const __m128i here = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos)), fold_bits);
            const __m128i next = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 1)), fold_bits);
            const __m128i third = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 2)), fold_bits);
            __m128i hits = _mm_setzero_si128();
            for (std::size_t i = 0; i < triples; ++i) {
                hits = _mm_or_si128(hits, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(here, firsts[i]), _mm_cmpeq_epi8(next, seconds[i])),
                                                        _mm_cmpeq_epi8(third, thirds[i])));
            }
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
                if (!check(pos + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
            }
        }
    } else if (pairs + singles <= max_block_prefixes && size > 16) {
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
        if (pair_may_match(set, first_byte(bytes[pos]), first_byte(bytes[pos + 1])) && !check(pos)) return;
    }
    if (set.starts[first_byte(bytes[size - 1])]) check(size - 1);
}

}  // namespace

namespace {

bool begins_with_identifier_character(std::string_view pattern) {
    if (pattern.empty()) return false;
    const Utf8Char first = decode_utf8_char(pattern, 0);
    return first.valid && (first.code_point == U'_' || first.code_point == U'$' || is_alphabetic(first.code_point) ||
                           is_numeric(first.code_point));
}

}  // namespace

bool pattern_may_start(std::string_view text, std::size_t pos, std::string_view pattern, PatternStart start) {
    return start == PatternStart::Anywhere || !begins_with_identifier_character(pattern) ||
           !follows_identifier_character(text, pos);
}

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
            for (unsigned second = 0; second < 256; ++second) set_bit(pair_index(first, second));
            if (std::find(set.single_bytes.begin(), set.single_bytes.end(), first) == set.single_bytes.end()) {
                set.single_bytes.push_back(first);
            }
            continue;
        }
        const auto second = static_cast<unsigned char>(pattern[1]);
        set_bit(pair_index(first, second));
        bool known = false;
        for (std::size_t i = 0; i < set.prefix_firsts.size() && !known; ++i) {
            known = set.prefix_firsts[i] == first && set.prefix_seconds[i] == second;
        }
        if (!known) {
            set.prefix_firsts.push_back(first);
            set.prefix_seconds.push_back(second);
        }
    }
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
    PatternSet set = make_pattern_set(views);
    set.any_case = true;
    return set;
}

bool any_occurs(const PatternSet& set, std::string_view text) {
    bool found = false;
    scan_patterns(set, text, [&](std::uint32_t, std::size_t) {
        found = true;
        return false;
    });
    return found;
}

std::vector<std::size_t> first_occurrences(const PatternSet& set, std::string_view text) {
    std::vector<std::size_t> firsts(set.patterns.size(), npos);
    std::size_t missing = 0;
    for (const std::string& pattern : set.patterns) missing += pattern.empty() ? 0 : 1;
    if (missing == 0) return firsts;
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
        pairs[2 * b + 1] = ascii_lower(c) == c ? ascii_upper(c) : ascii_lower(c);
    }
    return pairs;
}();

}  // namespace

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

PatternSearch pattern_search(const PatternSet& set, std::size_t index, std::string_view text) {
    return pattern_search(text, set.patterns[index], set.any_case, set.whole_word[index]);
}

std::size_t find_next(PatternSearch& search, std::size_t from) {
    const std::string_view text = search.first_bytes.text;
    if (search.pattern.empty()) return npos;
    while (true) {
        const std::size_t at = find_forward(search.first_bytes, from);
        if (at == npos || text.size() - at < search.pattern.size()) return npos;
        const std::string_view here = text.substr(at, search.pattern.size());
        const bool equal = search.any_case ? ascii_equal_ignoring_case(here, search.pattern) : here == search.pattern;
        if (equal && !(search.whole_word && follows_identifier_character(text, at))) return at;
        from = at + 1;
    }
}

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
