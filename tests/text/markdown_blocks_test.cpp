#include "text/markdown_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_scan.h"

namespace tarnwick {
namespace {

// One mark a line: 'c' for a line of a fenced code block, 'i' for one of an
// indented code block, 'h' for one of an HTML block, '.' for any other.
std::string block_marks(std::string_view document) {
    MarkdownBlockReader reader;
    std::string marks;
    for (const std::string_view line : split_lines(document)) {
        switch (read_markdown_line(reader, line)) {
            case MarkdownLine::text: marks += '.'; break;
            case MarkdownLine::fenced_code: marks += 'c'; break;
            case MarkdownLine::indented_code: marks += 'i'; break;
            case MarkdownLine::html: marks += 'h'; break;
        }
    }
    return marks;
}

struct MarksCase {
    std::string document;
    std::string marks;
};

void expect_marks(const std::vector<MarksCase>& cases) {
    for (const MarksCase& c : cases) EXPECT_EQ(block_marks(c.document), c.marks) << c.document;
}

TEST(MarkdownBlocks, LinesOfFencedCodeBlocks) {
    const std::vector<MarksCase> cases = {
        {"```\n# a\n```\n# b", "ccc."},
        {"~~~\n# a\n~~~\n# b", "ccc."},
        {"```python\n# a\n```   \r\n# b", "ccc."},
        // Up to three columns of indentation open and close a fence; four make
        // the line indented code.
        {"   ```\n# a\n   ```\n# b", "ccc."},
        {"    ```\n# a", "i."},
        {"\t```\n# a", "i."},
        {"```\n# a\n    ```\n# b", "cccc"},
        // Closed only by a run of the same character at least as long, with
        // nothing but blanks after it.
        {"````\n```\n# a\n````\n# b", "cccc."},
        {"```\n# a\n``````\n# b", "ccc."},
        {"```\n# a\n~~~\n# b", "cccc"},
        {"```\n``` x\n# a", "ccc"},
        {"``\n# a", ".."},
        // A backtick fence's info string holds no backtick; a tilde fence's may.
        {"```a`b\n# a\n```", "..c"},
        {"~~~a`b\n# a\n~~~\n# b", "ccc."},
        // Unclosed: to the document's end, blank lines included.
        {"```\n\n# a\n\n", "cccc"},
        // In list items: indented up to three columns beyond the item's
        // content, on the marker's line, in a nested item.
        {"- item\n\n    ```sh\n    # a\n    ```\n# b", "..ccc."},
        {"1. ```sh\n   # a\n   ```\n# b", "ccc."},
        {"- a\n  - b\n\n      ```\n      # x\n      ```\n# b", "...ccc."},
        {"-     ```\n# a", "i."},
        {"- a\n\n        ```\n# b", "..i."},
        // The end of the item holding a fence ends the fence.
        {"- a\n  ```\n  # x\n# b\nc", ".cc.."},
        // A lazy line keeps an item open; a fence is never lazy.
        {"- a\nb\n  ```\n  # x", "..cc"},
        {"- a\n\n  text\n```\n# x\n```", "...ccc"},
        // An ordered item other than 1 does not interrupt a paragraph, an
        // item that is 1 does.
        {"para\n2. ```\n# x", "..."},
        {"para\n1. ```\n   # x\n# y", ".cc."},
        // Inside a block quote nothing is taken for a fence.
        {"> ```\n# a\n> ```", "..."},
        // Thematic breaks are no list items.
        {"- - -\n    ```\n# a", ".i."},
    };
    expect_marks(cases);
}

TEST(MarkdownBlocks, LinesOfHtmlBlocks) {
    const std::vector<MarksCase> cases = {
        // A comment runs to the line holding "-->", blank lines and a fence
        // line included; the heading after it is one.
        {"<!-- draft\n```\n\n# a\n-->\n# b", "hhhhh."},
        {"<!-- note -->\n# b", "h."},
        {"<!-- a --> text\n# b", "h."},
        {"<!--\n# a\n\n# b", "hhhh"},
        // <pre>, <script>, <style> and <textarea>, in any case, run to a line
        // holding the closing tag of any of the four.
        {"<pre>\n# a\n\n```\n</pre>\n# b", "hhhhh."},
        {"<PRE class=\"x\">\n# a\n</Pre>\n# b", "hhh."},
        {"<script>\n# a\n</style> x\n# b", "hhh."},
        {"<textarea\n# a\n</textarea>\n# b", "hhh."},
        {"<pre>x</pre>\n# b", "h."},
        // A processing instruction, a declaration and CDATA.
        {"<?php\n# a\n?>\n# b", "hhh."},
        {"<!DOCTYPE html>\n# b", "h."},
        {"<!doctype\n# a\n>\n# b", "hhh."},
        {"<![CDATA[\n# a\n]]>\n# b", "hhh."},
        // A known block element's tag runs to the next blank line, which is
        // no longer the block's; it may interrupt a paragraph.
        {"<div>\n```\n# a\n\n# b", "hhh.."},
        {"</DIV>\n# a\n\n# b", "hh.."},
        {"<details open>\n<summary>More</summary>\n# a\n\n# b", "hhh.."},
        {"<hr/>\n# a\n\n# b", "hh.."},
        {"text\n<table>\n# a\n\n# b", ".hh.."},
        // Any other complete tag alone on its line, the same, except where
        // a paragraph is open.
        {"<a href=\"x\">\n# a\n\n# b", "hh.."},
        {"<img src=a.png alt='b' data-x = \"c\" hidden />\n# a", "hh"},
        {"</span>\n# a", "hh"},
        {"</pre>\n# a", "hh"},
        {"<divider>\n# a", "hh"},
        {"text\n<a href=\"x\">\n# a", "..."},
        {"text\n\n<span>\n# a", "..hh"},
        // Not a block: a tag with text after it, an unfinished tag, an
        // attribute without a blank before it, a name no tag has, the
        // opening tag of an element whose text runs to its closing tag.
        {"<a href=\"x\">link</a>\n# a", ".."},
        {"<a href=\"x\"\n# a", ".."},
        {"<a b=\"c\"d>\n# a", ".."},
        {"<my_tag>\n# a", ".."},
        {"<a b=>\n# a", ".."},
        {"<textarea/>\n# a", ".."},
        {"<prefix x\n# a", ".."},
        {"< div>\n# a", ".."},
        // Up to three columns of indentation; four make indented code.
        {"   <!--\n# a\n-->\n# b", "hhh."},
        {"    <!--\n# a", "i."},
        // Inside a fence nothing opens an HTML block.
        {"```\n<!--\n```\n# a", "ccc."},
        // In a list item; the end of the item ends the block.
        {"- <!--\n  # a\n  -->\n# b", "hhh."},
        {"- a\n\n  <div>\n  # x\n# b", "..hh."},
        {"- <!-- a\n# b\n-->", "h.."},
        {"- a\n<div>\n# x", ".hh"},
        {"- a\n<span>\n# x", "..."},
        // Inside a block quote nothing is taken for an HTML block.
        {"> <!--\n# a\n> -->", "..."},
    };
    expect_marks(cases);
}

TEST(MarkdownBlocks, LinesOfIndentedCodeBlocks) {
    const std::vector<MarksCase> cases = {
        // Four columns in, where no paragraph is open; blank lines between
        // such lines hold nothing.
        {"    # shell comment\n# b", "i."},
        {"   # a", "."},
        {"    make\n\n    # a\n# b", "i.i."},
        {"# Title\n    # a", ".i"},
        {"<div>\n\n    # a", "h.i"},
        {"- - -\n    # a", ".i"},
        // A tab, alone or after blanks, reaches column four.
        {"\t# a", "i"},
        {"  \t# a", "i"},
        // A paragraph's next line, however far in, is its text.
        {"text\n    # a", ".."},
        {"text\n\n    # a", "..i"},
        // A setext underline ends the paragraph; "===" after a list item's
        // paragraph is a lazy line of it.
        {"Title\n=====\n    # a", "..i"},
        {"Title\n--\n    # a", "..i"},
        {"- a\n===\n    # a", "..."},
        // A quote's line that holds more than its markers is a paragraph's,
        // which the next lines continue; a blank one ends it. A run of "="
        // after a quote is the quote's text, no underline.
        {"> a\n    # x", ".."},
        {"> a\n>\n    # x", "..i"},
        {"> > \n    # x", ".i"},
        {"> a\n===\n    # x", "..."},
        {"> a\n---\n    # x", "..i"},
        // In a list item, four columns beyond its content.
        {"- a\n\n      # x\n# b", "..i."},
        {"- a\n\n    # x", "..."},
        {"1. a\n\n       # x", "..i"},
        // An item begins with one blank line at most: after two, an item
        // opened empty has ended.
        {"-\n\n    # a", "..i"},
        {"-\n    # a", ".."},
        {"- a\n-\n\n    # x", "...i"},
        // A line that leaves an item holding a paragraph is no lazy line of it
        // when it starts any item, empty or numbered from 2.
        {"- a\n-\n    # x", "..."},
        {"- a\n2.\n\n    # x", "...i"},
        {"- a\nb\n    # x", "..."},
        // Inside a fence or an HTML block the indentation means nothing.
        {"```\n    # a\n```", "ccc"},
        {"<!--\n    # a\n-->", "hhh"},
    };
    expect_marks(cases);
}

TEST(MarkdownBlocks, HostileLinesStayLinear) {
    // Long runs, many nested markers on one line and a deep nesting: each
    // read once (a quadratic reading of these would not finish).
    const std::size_t n = 1 << 20;
    EXPECT_EQ(block_marks(std::string(n, '`') + "\n# a\n" + std::string(n - 1, '`') + "\n"), "ccc");
    std::string markers;
    for (std::size_t i = 0; i < n / 2; ++i) markers += "- ";
    EXPECT_EQ(block_marks(markers + "```\n" + std::string(n, ' ') + "# a"), "cc");
    EXPECT_EQ(block_marks(markers + "x\n# a"), "..");
    EXPECT_EQ(block_marks(markers + "<!--\n# a"), "h.");
    std::string nested;
    for (std::size_t depth = 0; depth < 2000; ++depth) nested += std::string(depth * 2, ' ') + "- x\n";
    EXPECT_EQ(block_marks(nested + "```\n# a"), std::string(2000, '.') + "cc");
    // A tag of many attributes, one whose quoted value never closes, a line
    // of openers, and a raw-text block over many near misses of its end.
    std::string attributes = "<a";
    for (std::size_t i = 0; i < n / 8; ++i) attributes += " b='c'";
    EXPECT_EQ(block_marks(attributes + ">\n# a"), "hh");
    EXPECT_EQ(block_marks("<a b=\"" + std::string(n, 'c') + "\n# a"), "..");
    std::string openers;
    for (std::size_t i = 0; i < n / 4; ++i) openers += "<!--";
    EXPECT_EQ(block_marks(openers + "\n# a\n-->\n# b"), "hhh.");
    std::string near_misses;
    for (std::size_t i = 0; i < n / 4; ++i) near_misses += "</pr";
    EXPECT_EQ(block_marks("<pre>\n" + near_misses + "\n# a"), "hhh");
}

}  // namespace
}  // namespace tarnwick
