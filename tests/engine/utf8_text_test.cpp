#include "engine/utf8_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarnwick {
namespace {

TEST(FileNameText, NamesThatAreNotUtf8StayApartAndUtf8NamesStayAsTheyAre) {
    struct Case {
        std::string raw;
        std::string text;
    };
    const Case cases[] = {
        // Bytes that are not UTF-8: each one written as its escape.
        {"x\xff.py", "x%FF.py"},
        {"x\xfe.py", "x%FE.py"},
        {"\xe2\x82.py", "%E2%82.py"},  // a sequence cut short
        {"a\xc0\xaf" "b", "a%C0%AFb"},  // an overlong form
        {"50%\xff", "50%%%FF"},        // a '%' beside them doubled
        // UTF-8 names are kept, a '%' in them too.
        {"x.py", "x.py"},
        {"\xc3\xa9t\xc3\xa9.py", "\xc3\xa9t\xc3\xa9.py"},
        {"\xef\xbf\xbd.py", "\xef\xbf\xbd.py"},  // U+FFFD itself
        {"100%.py", "100%.py"},
        {"a%41.py", "a%41.py"},  // no escape of ours: below 80
        {"a%ff.py", "a%ff.py"},  // no escape of ours: lowercase
        {"a\\xff.py", "a\\xff.py"},
        // A UTF-8 name that spells an escape is written out, so it cannot
        // meet the name whose byte that escape stands for.
        {"x%FF.py", "x%%FF.py"},
        {"%%FF", "%%%%FF"},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_text(c.raw), c.text) << c.raw;
        EXPECT_TRUE(texts.insert(file_name_text(c.raw)).second) << c.raw;
    }
}

// Every name of one to three bytes from an alphabet holding '%', hex
// digits and bytes that are not UTF-8 gets a text of its own.
TEST(FileNameText, NoTwoShortNamesMeet) {
    const std::string alphabet = std::string("%F8A") + "\xff\xc3\xa9";
    std::set<std::string> names, texts;
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet) {
                for (const std::string& name : {std::string(1, a), std::string{a, b}, std::string{a, b, c}}) {
                    if (names.insert(name).second) {
                        EXPECT_TRUE(texts.insert(file_name_text(name)).second) << name;
                        EXPECT_TRUE(is_valid_utf8(file_name_text(name))) << name;
                    }
                }
            }
}

}  // namespace
}  // namespace tarnwick
