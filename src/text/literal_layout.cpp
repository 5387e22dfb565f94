#include "text/literal_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

}  // namespace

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
    syntax.sigil_characters = is({"ruby"});
    syntax.embedded_documents = is({"ruby"});
    syntax.percent_literals = is({"ruby"});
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

// The bytes that may open a comment, a literal or a heredoc, or begin a
// sigil that keeps a quote from opening one.
std::array<bool, 256> opening_bytes(const LiteralSyntax& syntax) {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'"', '\'', '`', '/', '#', ';'}) table[c] = true;
    if (syntax.heredocs != Heredocs::None) table['<'] = true;
    if (syntax.sigil_characters) table['$'] = table['?'] = true;
    if (syntax.embedded_documents) table['='] = true;
    if (syntax.percent_literals) table['%'] = true;
    return table;
}

// ---- Ruby embedded documents and percent literals ----

// Whether a line of an embedded document's marker begins at pos: the
// marker ("=begin", "=end") at the start of a line, then white space or
// the end of the line.
bool is_document_marker_at(std::string_view text, std::size_t pos, std::string_view marker) {
    if (!starts_at(text, pos, marker) || (pos > 0 && text[pos - 1] != '\n')) return false;
    const auto next = byte_at(text, pos + marker.size());
    return !next || in_set(*next, " \t\r\n");
}

// The offset after the embedded document that opens at pos ("=begin"
// there): the end of its "=end" line (its line feed excluded), or the end
// of the text; none when no document opens there.
std::optional<std::size_t> embedded_document_end(std::string_view text, std::size_t pos) {
    if (!is_document_marker_at(text, pos, "=begin")) return std::nullopt;
    for (std::size_t line = find_from(text, "\n=end", pos); line != npos; line = find_from(text, "\n=end", line + 1)) {
        if (is_document_marker_at(text, line + 1, "=end")) return line_end_from(text, line + 1);
    }
    return text.size();
}

// Ruby's reserved words after which an expression begins (`return %w[a]`).
constexpr std::array<std::string_view, 19> expression_keywords{
    "and", "begin", "break", "case", "do", "else", "elsif", "ensure", "if", "in",
    "next", "not", "or", "return", "then", "unless", "until", "when", "while"};

// Whether the "%" at pos may open a literal (`typed`: with a type letter
// after it) rather than being the remainder operator or its name (`x.%(y)`,
// `:%`, the character `?%`), by what stands before it.
bool opens_percent_literal(std::string_view text, std::size_t pos, bool typed) {
    const auto ends_value = [](char c) { return is_identifier_byte(c) || in_set(c, ")]}\"'`"); };
    const auto before = byte_before(text, pos);
    if (!before) return true;
    if (in_set(*before, ".:?")) return false;
    if (!in_set(*before, " \t")) return !ends_value(*before);
    const std::size_t word_end = skip_bytes_back(text, pos, " \t");
    const auto last = byte_before(text, word_end);
    if (!last || !ends_value(*last)) return true;
    const std::string_view word = identifier_run_back(text, word_end);
    if (word.empty() || is_ascii_digit(word.front())) return false;
    // A name called on a receiver (`db.execute %(...)`) is a method, never a
    // local variable, so Ruby reads its first argument; a bare name may be a
    // variable (`x %(y)`), whose remainder Ruby takes.
    const auto before_word = byte_before(text, word_end - word.size());
    return typed || is_one_of(word, expression_keywords) || (before_word && *before_word == '.');
}

// The percent literals of one text: remembered searches for their closing
// delimiters, so that delimiters never closed cost one pass in all.
struct PercentClosers {
    std::array<std::optional<BracketMatcher>, 4> brackets;  // ( [ { <
    std::unordered_map<char, ForwardSearch> bytes;         // any other delimiter
};

constexpr std::string_view percent_openers = "([{<";
constexpr std::string_view percent_closers = ")]}>";

// The offset of the delimiter that closes the one at `open`; npos when none
// does.
std::size_t percent_literal_close(std::string_view text, std::size_t open, PercentClosers& closers) {
    const char delimiter = text[open];
    const std::size_t bracket = percent_openers.find(delimiter);
    if (bracket != npos) {
        std::optional<BracketMatcher>& matcher = closers.brackets[bracket];
        if (!matcher) {
            matcher = bracket_matcher(
                text, BracketRule{percent_openers.substr(bracket, 1), percent_closers.substr(bracket, 1), "", true});
        }
        return matching_close(*matcher, open);
    }
    auto search = closers.bytes.find(delimiter);
    if (search == closers.bytes.end()) {
        search = closers.bytes.emplace(delimiter, forward_byte_search(text, text.substr(open, 1), /*skip_escaped=*/true))
                     .first;
    }
    return find_forward(search->second, open + 1);
}

// A percent literal at pos ("%" there): its span and body, and whether it
// is a string.
struct PercentLiteral {
    TextSpan span;
    std::string_view body;
    bool string = false;
};

std::optional<PercentLiteral> percent_literal_at(std::string_view text, std::size_t pos, PercentClosers& closers) {
    const auto is_delimiter = [](std::optional<char> c) {
        const auto byte = static_cast<unsigned char>(c.value_or(' '));
        return byte < 0x80 && std::ispunct(byte) != 0 && byte != '=' && byte != '\\';
    };
    const auto next = byte_at(text, pos + 1);
    const bool typed = next && in_set(*next, "qQwWiIsrx") && is_delimiter(byte_at(text, pos + 2));
    if (!typed && !is_delimiter(next)) return std::nullopt;
    if (!opens_percent_literal(text, pos, typed)) return std::nullopt;
    const std::size_t open = pos + (typed ? 2 : 1);
    const std::size_t close = percent_literal_close(text, open, closers);
    if (close == npos) return std::nullopt;
    return PercentLiteral{TextSpan{pos, close + 1}, text.substr(open + 1, close - open - 1),
                          !typed || *next == 'q' || *next == 'Q'};
}

// The bytes of the Ruby sigil at pos ("$" or "?" there) that are code:
// two for a global named by one punctuation character ($', $", $`, $;) or
// a character literal (?', ?", ?#), three for an escaped one (?\', ?\\);
// one otherwise. A "?" after a value (`empty?`, `x) ? 'a'`) or before the
// rest of a literal (`x ?'a' : 'b'`) is a method's name or a conditional,
// and the quote after it opens a literal.
std::size_t sigil_length(std::string_view text, std::size_t pos) {
    const auto next = byte_at(text, pos + 1);
    if (!next) return 1;
    if (text[pos] == '$') {
        const auto byte = static_cast<unsigned char>(*next);
        return byte < 0x80 && std::ispunct(byte) != 0 && *next != '_' ? 2 : 1;
    }
    if (!in_set(*next, "'\"#\\")) return 1;
    const auto before = byte_before(text, pos);
    if (before && (is_identifier_byte(*before) || in_set(*before, ")]}?!"))) return 1;
    if (*next == '\\') {
        const auto escaped = byte_at(text, pos + 2);
        return escaped && *escaped != '\n' ? 3 : 2;
    }
    const auto after = byte_at(text, pos + 2);
    if (after && (is_identifier_byte(*after) || *after == *next)) return 1;
    return 2;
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
    const bool heredocs = syntax.heredocs != Heredocs::None;
    const std::array<bool, 256> may_open = opening_bytes(syntax);
    // The heredocs opened on the current line, whose bodies start after its
    // line feed; a comment or literal that runs past that line feed leaves
    // them without a body.
    std::vector<HeredocOpener> openers;
    std::size_t openers_line_feed = npos;
    std::optional<HeredocEnds> heredoc_lines;
    // Many openers on one line (or on a last line without a line feed) ask
    // for the same line feed.
    ForwardSearch line_feeds = forward_byte_search(text, "\n");
    PercentClosers percent_closers;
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
        if (syntax.sigil_characters && (c == '$' || c == '?')) {
            pos += sigil_length(text, pos);
            continue;
        }
        if (c == '=' && syntax.embedded_documents) {
            const auto end = embedded_document_end(text, pos);
            if (end) on_comment(TextSpan{pos, *end});
            pos = end.value_or(pos + 1);
            continue;
        }
        if (c == '%' && syntax.percent_literals) {
            const auto literal = percent_literal_at(text, pos, percent_closers);
            if (!literal) {
                ++pos;
                continue;
            }
            if (literal->string) on_literal(literal->span, literal->body);
            pos = literal->span.end;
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

}  // namespace tarnwick
