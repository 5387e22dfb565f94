#include "code-domain/text_trim.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TrimWhitespace, AsciiAndUnicodeBlanks) {
    struct Case {
        std::string_view text, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},            // U+00A0 and U+3000
        {"\xE2\x80\xA8x\xE2\x80\x8A", "x"},        // U+2028 and U+200A
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // U+200B is no white space
        {"x\xC3\xA9", "x\xC3\xA9"},                // a letter ending in a continuation byte
        {"\xA0x\xA0", "\xA0x\xA0"},                // stray continuation bytes are kept
        {"x\xC2", "x\xC2"},                        // truncated sequence is kept
    };
    for (const Case& c : cases) EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace tarnwick
