#include "text/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

struct Case {
    const char* what;
    std::string text;
    std::string shown;
};

// Each character a terminal acts on, beside names that must pass unchanged.
TEST(TerminalSafe, EscapesWhatATerminalWouldObey) {
    const Case cases[] = {
        {"plain ASCII", "src/app.py", "src/app.py"},
        {"non-ASCII letters", "donn\xC3\xA9" "es/\xE6\x97\xA5\xE6\x9C\xAC.py", "donn\xC3\xA9" "es/\xE6\x97\xA5\xE6\x9C\xAC.py"},
        {"emoji", "\xF0\x9F\x93\x81/a.py", "\xF0\x9F\x93\x81/a.py"},
        {"line feed", "a\nb", "a\\nb"},
        {"carriage return", "a\rb", "a\\rb"},
        {"tab", "a\tb", "a\\tb"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"escape: erase line", "clr\x1b[2K\x1b[1Gfake", "clr\\x1b[2K\\x1b[1Gfake"},
        {"escape: colour", "esc\x1b[31mRED\x1b[0m", "esc\\x1b[31mRED\\x1b[0m"},
        {"OSC title ended by BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"backspace", "ab\x08\x08xy", "ab\\x08\\x08xy"},
        {"vertical tab", "a\x0b" "b", "a\\x0bb"},
        {"form feed", "a\x0c" "b", "a\\x0cb"},
        {"unit separator", "a\x1f" "b", "a\\x1fb"},
        {"DEL", "a\x7f" "b", "a\\x7fb"},
        {"C1 NEL U+0085", "a\xC2\x85" "b", "a\\u0085b"},
        {"C1 CSI U+009B", "a\xC2\x9B" "31m", "a\\u009b31m"},
        {"U+00A0 is no control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
        {"paragraph separator", "a\xE2\x80\xA9" "b", "a\\u2029b"},
        {"left-to-right mark", "a\xE2\x80\x8E" "b", "a\\u200eb"},
        {"right-to-left mark", "a\xE2\x80\x8F" "b", "a\\u200fb"},
        {"arabic letter mark", "a\xD8\x9C" "b", "a\\u061cb"},
        {"embedding U+202A", "\xE2\x80\xAA", "\\u202a"},
        {"override U+202E", "gpj.\xE2\x80\xAE" "exe", "gpj.\\u202eexe"},
        {"pop U+202C", "\xE2\x80\xAC", "\\u202c"},
        {"isolate U+2066", "\xE2\x81\xA6", "\\u2066"},
        {"pop isolate U+2069", "\xE2\x81\xA9", "\\u2069"},
        {"zero width joiner stays", "a\xE2\x80\x8D" "b", "a\xE2\x80\x8D" "b"},
        {"backslash", "a\\b", "a\\\\b"},
        {"backslash n is not a line feed", "a\\nb", "a\\\\nb"},
        {"invalid byte", "a\xFF" "b", "a\\xffb"},
        {"lone continuation byte", "a\x9B" "b", "a\\x9bb"},
        {"truncated sequence", "a\xE2\x80", "a\\xe2\\x80"},
        {"overlong ESC", "a\xC0\x9B", "a\\xc0\\x9b"},
        {"surrogate", "a\xED\xA0\x80", "a\\xed\\xa0\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_safe(c.text), c.shown) << c.what;
    }
}

// No escape output holds a byte a terminal acts on, and two different
// texts never print alike.
TEST(TerminalSafe, OutputIsPrintableAndTellsTextsApart) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string shown = terminal_safe(every_byte);
    for (const char c : shown) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "byte " << int(b);
    }
    const std::string look_alikes[] = {"\n", "\\n", "\\\\n", "\x1b", "\\x1b", "\xC2\x9B", "\x9B", "\\u009b"};
    for (const std::string& a : look_alikes) {
        for (const std::string& b : look_alikes) {
            if (a != b) { EXPECT_NE(terminal_safe(a), terminal_safe(b)) << a << " / " << b; }
        }
    }
}

}  // namespace
}  // namespace tarnwick
