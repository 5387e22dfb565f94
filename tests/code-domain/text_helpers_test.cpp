#include "code-domain/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(SplitLines, LineFeedsAndCarriageReturns) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},   // a lone carriage return stays
        {"a\r", {"a\r"}},       // only one before a line feed is dropped
        {"a\r\r\n", {"a\r"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace tarnwick
