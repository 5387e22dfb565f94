// Which lines of a markdown document are verbatim (code or raw HTML) and
// which are text, read line by line as CommonMark reads its blocks.
//
// A fenced code block: a run of three or more backticks or tildes, indented
// at most three columns beyond its container (the document or the list item
// holding it), opens a block that a run of the same character at least as
// long, indented as little and followed by nothing but blanks, closes; so
// does the end of the list item holding it, or of the document. A backtick
// fence's info string holds no backtick.
//
// An HTML block, of seven kinds told by how its first line begins: "<!--"
// up to a line holding "-->"; "<?" up to "?>"; "<!" and a letter up to ">";
// "<![CDATA[" up to "]]>"; "<pre", "<script", "<style" or "<textarea" up to
// a line holding the closing tag of any of the four; the opening or closing
// tag of a known block element (div, table, details, ...) up to the next
// blank line; and any other complete opening or closing tag alone on its
// line, up to the next blank line, except right after a paragraph's line.
// Each also ends with the list item holding it, or the document.
//
// An indented code block: a line indented four columns or more beyond its
// container when no paragraph is open (a paragraph's next line indented so
// far is that paragraph's text). Its blank lines hold nothing and read as
// text.
//
// Nothing inside a code or HTML block starts another block, so a fence line
// in an HTML comment opens no fence and a "# x" in a <pre> is no heading.
//
// Only what decides that is tracked: the list items open at each line (their
// content columns, lazy continuation lines of a paragraph included), whether
// a paragraph is open, and the open fence or HTML block. Block quotes are
// not containers here: a quote's line that holds more than its markers is
// taken for a paragraph's, which the lines after the quote may continue, so
// nothing starts inside a quote and nothing after it is taken for code or
// HTML on its account. Tabs advance to the next multiple of four columns.
//
// Linear: each line is read a bounded number of times, and each list item is
// opened and closed once, whatever the nesting or the length of a line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {

// What ends an open HTML block.
enum class HtmlBlockEnd : unsigned char {
    none,           // no HTML block is open
    raw_text_tag,   // a line holding </pre>, </script>, </style> or </textarea>
    comment,        // a line holding -->
    instruction,    // a line holding ?>
    declaration,    // a line holding >
    cdata,          // a line holding ]]>
    blank_line,     // the next blank line
};

// The paragraph that the line read last leaves open.
enum class OpenParagraph : unsigned char {
    none,
    here,    // in the innermost open item, or the document
    quoted,  // in a block quote: a line outside the quote can only continue it lazily
};

struct MarkdownBlockReader {
    // The content columns of the list items open after the line read last,
    // outermost first; each greater than the one before.
    std::vector<std::size_t> items;
    char fence_char = 0;            // '`' or '~' while a fence is open, else 0
    std::size_t fence_length = 0;   // the length of its opening run
    HtmlBlockEnd html = HtmlBlockEnd::none;
    std::size_t leaf_items = 0;     // how many of `items` hold the open fence or HTML block
    OpenParagraph paragraph = OpenParagraph::none;
    bool empty_item = false;        // the innermost item was opened by the line read last, with no content
};

enum class MarkdownLine : unsigned char {
    text,           // a paragraph's, a heading's, a list marker's, a blank line
    fenced_code,    // a fenced code block's line, its fences included
    indented_code,  // an indented code block's line
    html,           // an HTML block's line
};

// Reads the document's next line (without its line end) and tells which kind
// of block holds it.
MarkdownLine read_markdown_line(MarkdownBlockReader& reader, std::string_view line);

}  // namespace tarnwick
