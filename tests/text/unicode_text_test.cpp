#include "text/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(Utf8, Validation) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true}, {"plain", true}, {"\xC3\xA9", true}, {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true}, {"\xF4\x8F\xBF\xBF", true},
        {"\xC3", false}, {"\xC0\x80", false}, {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xFF", false},
        {"\x80", false}, {"a\xE2\x82", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

// Long ASCII runs are checked 32 or eight bytes at a time: a fault or a
// character at any offset around those blocks must be seen the same.
TEST(Utf8, ValidationAtEveryOffsetOfLongText) {
    const std::string ascii(80, 'a');
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        const std::string head = ascii.substr(0, at);
        const std::string tail = ascii.substr(at);
        EXPECT_TRUE(is_valid_utf8(head + "\xF0\x9F\x98\x80" + tail)) << at;
        EXPECT_FALSE(is_valid_utf8(head + "\xFF" + tail)) << at;
        EXPECT_FALSE(is_valid_utf8(head + "\xED\xA0\x80" + tail)) << at;
        EXPECT_FALSE(is_valid_utf8(head + "\xE2\x82")) << at;
    }
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
    EXPECT_EQ(utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(utf8_prefix("abc", 3), "abc");
    EXPECT_EQ(utf8_prefix("abcd", 3), "abc");
    EXPECT_EQ(utf8_prefix("ab\xE2\x82\xAC", 3), "ab");
    EXPECT_EQ(utf8_prefix("ab\xE2\x82\xAC", 4), "ab");
    EXPECT_EQ(utf8_prefix("ab\xE2\x82\xACz", 5), "ab\xE2\x82\xAC");
}

TEST(Utf8, DecodeOneCharacter) {
    struct Case {
        std::string_view text;
        std::size_t pos;
        Utf8Char expected;
    };
    const Case cases[] = {
        {"a", 0, {U'a', 1, true}},
        {"x\xC3\xA9", 1, {0xE9, 2, true}},
        {"\xE2\x82\xAC", 0, {0x20AC, 3, true}},
        {"\xF0\x9F\x98\x80", 0, {0x1F600, 4, true}},
        {"\xC3", 0, {0xC3, 1, false}},              // truncated
        {"\xE2\x82", 0, {0xE2, 1, false}},          // truncated in the middle
        {"\xC0\x80", 0, {0xC0, 1, false}},          // overlong
        {"\xED\xA0\x80", 0, {0xED, 1, false}},      // surrogate
        {"\xF4\x90\x80\x80", 0, {0xF4, 1, false}},  // above U+10FFFF
        {"\x80", 0, {0x80, 1, false}},              // stray continuation byte
        {"ab", 2, {0, 0, false}},                   // past the end
    };
    for (const Case& c : cases) {
        const Utf8Char got = decode_utf8_char(c.text, c.pos);
        EXPECT_EQ(got.code_point, c.expected.code_point) << c.text;
        EXPECT_EQ(got.length, c.expected.length) << c.text;
        EXPECT_EQ(got.valid, c.expected.valid) << c.text;
    }
}

TEST(UnicodeProperties, TableOfCharacters) {
    struct Case {
        char32_t c;
        bool white, alpha, numeric, upper;
    };
    const Case cases[] = {
        {U' ', true, false, false, false},
        {0x85, true, false, false, false},     // NEXT LINE
        {0x3000, true, false, false, false},   // IDEOGRAPHIC SPACE
        {0x200B, false, false, false, false},  // ZERO WIDTH SPACE is no White_Space
        {0x180E, false, false, false, false},  // MONGOLIAN VOWEL SEPARATOR left White_Space long ago
        {U'a', false, true, false, false},
        {U'Z', false, true, false, true},
        {0xC9, false, true, false, true},      // E WITH ACUTE
        {0xDF, false, true, false, false},     // SHARP S
        {0x4E2D, false, true, false, false},   // CJK ideograph inside a First/Last range
        {0x0345, false, true, false, false},   // combining ypogegrammeni: Alphabetic, Mn
        {0x2160, false, true, true, true},     // ROMAN NUMERAL ONE: Nl, Alphabetic, Uppercase
        {0x24B6, false, true, false, true},    // CIRCLED A: So, but Other_Uppercase
        {U'7', false, false, true, false},
        {0x0663, false, false, true, false},   // ARABIC-INDIC THREE (Nd)
        {0xBD, false, false, true, false},     // ONE HALF (No)
        {U'_', false, false, false, false},
        {0xD800, false, false, false, false},  // surrogate
        {0x110000, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_alphabetic(c.c), c.alpha) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_uppercase(c.c), c.upper) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(UnicodeCase, UpperCaseOfOneCharacter) {
    struct Case {
        char32_t c;
        std::string_view upper;
    };
    const Case cases[] = {
        {U'a', "A"},
        {U'A', "A"},
        {U'1', "1"},
        {0xDF, "SS"},                        // sharp s
        {0xFB03, "FFI"},                     // ligature ffi
        {0x0149, "\xCA\xBC" "N"},            // n preceded by apostrophe
        {0xE9, "\xC3\x89"},                  // e acute
        {0xFF, "\xC5\xB8"},                  // y diaeresis: Latin-1 to Latin Extended-A
        {0x0101, "\xC4\x80"},                // a macron (alternating pairs)
        {0x0100, "\xC4\x80"},                // already upper
        {0x03C2, "\xCE\xA3"},                // final sigma
        {0x0390, "\xCE\x99\xCC\x88\xCC\x81"},  // iota with dialytika and tonos: three characters
        {0x10428, "\xF0\x90\x90\x80"},       // Deseret
        {0x4E2D, "\xE4\xB8\xAD"},            // no case
        {0xD800, ""},                        // not a scalar value
    };
    for (const Case& c : cases) EXPECT_EQ(upper_case_of(c.c), c.upper) << std::hex << static_cast<std::uint32_t>(c.c);
}

TEST(UnicodeCase, FullMappingsOverText) {
    struct Case {
        std::string_view text, upper, lower;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
        {"Stra\xC3\x9F" "e", "STRASSE", "stra\xC3\x9F" "e"},
        {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},             // capital I with dot: two characters lower
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",             // ΟΔΟΣ: sigma ends the word
         "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"\xCE\xA3\xCE\x91", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ: sigma starts the word
        {"\xCE\xA3", "\xCE\xA3", "\xCF\x83"},             // alone: no cased letter before it
        {"A\xCE\xA3'", "A\xCE\xA3'", "a\xCF\x82'"},      // apostrophe is case-ignorable, nothing cased after
        {"A\xCE\xA3'b", "A\xCE\xA3'B", "a\xCF\x83'b"},   // a cased letter follows behind the apostrophe
        {"A\xCE\xA3 b", "A\xCE\xA3 B", "a\xCF\x82 b"},   // a blank ends the word
        {"A\xFF\xCE\xA3", "A\xFF\xCE\xA3", "a\xFF\xCF\x83"},  // an invalid byte is not cased
        {"a\xC3z\x80", "A\xC3Z\x80", "a\xC3z\x80"},     // invalid bytes copied unchanged
        {"\xE2\x85\xB0", "\xE2\x85\xA0", "\xE2\x85\xB0"},  // small roman numeral one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_upper_full(c.text), c.upper) << c.text;
        EXPECT_EQ(to_lower_full(c.text), c.lower) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
