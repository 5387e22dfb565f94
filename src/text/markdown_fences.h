// Which lines of a markdown document lie in fenced code blocks, read line by
// line as CommonMark reads them: a run of three or more backticks or tildes,
// indented at most three columns beyond its container (the document or the
// list item holding it), opens a block that a run of the same character at
// least as long, indented as little and followed by nothing but blanks,
// closes; so does the end of the list item holding it, or of the document.
// A backtick fence's info string holds no backtick, and a "fence" indented
// four columns or more is code or text of another block, not a fence.
//
// Only what decides that is tracked: the list items open at each line (their
// content columns, lazy continuation lines of a paragraph included) and the
// open fence. Block quotes are not containers here: a fence inside one is
// not taken for a fence, so nothing after the quote is ever taken for code.
// Tabs advance to the next multiple of four columns.
//
// Linear: each line is read a bounded number of times, and each list item is
// opened and closed once, whatever the nesting or the length of a line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {

struct MarkdownFenceReader {
    // The content columns of the list items open after the line read last,
    // outermost first; each greater than the one before.
    std::vector<std::size_t> items;
    char fence_char = 0;            // '`' or '~' while a fence is open, else 0
    std::size_t fence_length = 0;   // the length of its opening run
    std::size_t fence_items = 0;    // how many of `items` hold it
    bool paragraph = false;         // the line read last continues a paragraph
};

// Reads the document's next line (without its line end); true when the line
// belongs to a fenced code block, its opening and closing fences included.
bool read_markdown_line(MarkdownFenceReader& reader, std::string_view line);

}  // namespace tarnwick
