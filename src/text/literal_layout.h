// The literal layout of a source text: where its comments and string
// literals lie (heredocs included), read as the file's language writes them,
// for the scans that look only inside literals or only at code. Built on the
// text toolkit's searches; linear in the text whatever it holds (unclosed
// quotes, heredoc openers whose closing line never comes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "text/text_scan.h"

namespace tarnwick {

// Which heredocs a language writes: a literal whose body is the lines after
// the one that opens it, up to a line holding its closing marker.
enum class Heredocs : std::uint8_t {
    None,
    // <<~ID and <<-ID (the closing line may be indented) and <<ID (the
    // closing line starts at its first byte), the marker also quoted
    // ('ID', "ID", `ID`); the rest of the opening line stays code, and the
    // bodies of several openers on one line follow each other.
    Ruby,
    // <<<ID, <<<"ID" and <<<'ID' (nowdoc) ending their line; the closing
    // line holds the marker after any indentation, and what follows it on
    // that line (";", ")", ",") is code again.
    Php,
};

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
    // Without single-quoted strings: 'x' and '\n' are still characters, so
    // the quote of '"' opens nothing; any other ' is a lifetime or a label.
    bool character_quotes = false;
    // Ruby: "$" and one punctuation character name a global variable ($',
    // $", $`), and "?" and a quote or "#" is a character literal (?', ?",
    // ?#) where no value stands before it: no string or comment opens at
    // either.
    bool sigil_characters = false;
    // Ruby: a line that begins with "=begin" opens a comment that runs to the
    // end of a line that begins with "=end" (each word followed by white
    // space or the end of its line), or to the end of the text.
    bool embedded_documents = false;
    // Ruby: "%" and a delimiter, after the type letter q, Q, w, W, i, I, s,
    // r or x or none, opens a literal closed by the same delimiter ("(",
    // "[", "{" and "<" by their pair, nesting; a backslash escaping a byte).
    // The string forms (%q, %Q and a bare "%") are string literals; the
    // others (word and symbol lists, symbols, regular expressions, commands)
    // are passed over as code that opens nothing. A "%" is an operator where
    // a value stands right before it (`x%(y)`, `10 % 3`, `f(a) %[b]`), where
    // white space follows it, and, with no type letter, after a name and
    // white space (`x %(y)` is the remainder of x where x is a variable);
    // it names the operator after "." and ":" (`x.%(y)`, `:%`) and is a
    // character after "?" (`?%`).
    bool percent_literals = false;
    Heredocs heredocs = Heredocs::None;
};

// The syntax of a language tag of the language table; C-like comments and
// double quotes for a tag it does not know.
LiteralSyntax literal_syntax_of(std::string_view language);

// The bodies (raw, escapes not decoded) of the string literals of the text,
// in order. Double-quoted literals may span lines; an unclosed literal is no
// literal, its opening quote is read as code. With `keep`, only the bodies
// it accepts (a file has thousands of literals, a caller wants a few).
std::vector<std::string_view> string_literal_bodies(std::string_view text, const LiteralSyntax& syntax,
                                                    bool (*keep)(std::string_view) = nullptr);

// Where the comments and the string literals of a text lie, as
// string_literal_bodies reads them: each comment from its first marker byte
// to the end of its line (the line feed excluded; for a Ruby embedded
// document, of its "=end" line) or just past its "*/" (the end of the text
// when unclosed); each literal from its opening quote (a percent string's
// "%") to just past its closing one, a heredoc from the first byte of its body
// to just past its closing marker (an opener whose closing line never comes
// opens nothing). Both lists are in text order and no two pieces overlap.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const TextSpan&) const = default;
};

struct SourceLayout {
    std::vector<TextSpan> comments;
    std::vector<TextSpan> literals;
};

SourceLayout source_layout(std::string_view text, const LiteralSyntax& syntax);

// A string literal where source_layout places it, and its body as
// string_literal_bodies reads it: between the quotes, or a heredoc's lines
// without the line feed before its closing line.
struct StringLiteral {
    TextSpan span;
    std::string_view body;
};

std::vector<StringLiteral> string_literals(std::string_view text, const LiteralSyntax& syntax);

// "Which span holds this position?" over one list of spans in text order
// that do not overlap, remembered: the first question and any position
// before an earlier one are answered by a binary search, and positions that
// move on from there cost one pass over the rest of the list in all.
struct SpanCursor {
    std::span<const TextSpan> spans;
    std::size_t next = 0;  // no span before this one holds a position still to be asked
};

// The span that holds pos (begin <= pos < end); none when no span does.
std::optional<TextSpan> span_holding(SpanCursor& cursor, std::size_t pos);

}  // namespace tarnwick
