#include "text/markdown_fences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_scan.h"

namespace tarnwick {
namespace {

// One mark a line: 'c' for a line of a fenced code block, '.' for any other.
std::string fenced_marks(std::string_view document) {
    MarkdownFenceReader reader;
    std::string marks;
    for (const std::string_view line : split_lines(document)) marks += read_markdown_line(reader, line) ? 'c' : '.';
    return marks;
}

TEST(MarkdownFences, LinesOfFencedCodeBlocks) {
    struct Case {
        std::string document;
        std::string marks;
    };
    const std::vector<Case> cases = {
        {"```\n# a\n```\n# b", "ccc."},
        {"~~~\n# a\n~~~\n# b", "ccc."},
        {"```python\n# a\n```   \r\n# b", "ccc."},
        // Up to three columns of indentation open and close a fence; four do not.
        {"   ```\n# a\n   ```\n# b", "ccc."},
        {"    ```\n# a", ".."},
        {"\t```\n# a", ".."},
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
        {"-     ```\n# a", ".."},
        {"- a\n\n        ```\n# b", "...."},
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
        {"- - -\n    ```\n# a", "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(fenced_marks(c.document), c.marks) << c.document;
}

TEST(MarkdownFences, HostileLinesStayLinear) {
    // Long runs, many nested markers on one line and a deep nesting: each
    // read once (a quadratic reading of these would not finish).
    const std::size_t n = 1 << 20;
    EXPECT_EQ(fenced_marks(std::string(n, '`') + "\n# a\n" + std::string(n - 1, '`') + "\n"), "ccc");
    std::string markers;
    for (std::size_t i = 0; i < n / 2; ++i) markers += "- ";
    EXPECT_EQ(fenced_marks(markers + "```\n" + std::string(n, ' ') + "# a"), "cc");
    EXPECT_EQ(fenced_marks(markers + "x\n# a"), "..");
    std::string nested;
    for (std::size_t depth = 0; depth < 2000; ++depth) nested += std::string(depth * 2, ' ') + "- x\n";
    EXPECT_EQ(fenced_marks(nested + "```\n# a"), std::string(2000, '.') + "cc");
}

}  // namespace
}  // namespace tarnwick
