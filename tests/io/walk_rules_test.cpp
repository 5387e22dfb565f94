#include "io/walk_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::vector<std::string> sorted(const std::unordered_set<std::string>& items) {
    std::vector<std::string> out(items.begin(), items.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Each line of a .gitignore on its own: a line holding bytes that are not
// UTF-8 costs only itself (a comment nothing, an entry names the folder of
// its bytes), beside the same file written in UTF-8.
TEST(WalkRules, IgnoreLinesAreReadEachOnItsOwn) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::string> rooted_paths;
    };
    const Case cases[] = {
        {"Latin-1 comment", "# caf\xe9 files\ngen/\n", {"gen"}, {}},
        {"UTF-8 comment", "# caf\xc3\xa9 files\ngen/\n", {"gen"}, {}},
        {"Latin-1 entry", "caf\xe9/\n/docs/\xff\xfe\r\ngen\n", {"caf\xe9", "gen"}, {"docs/\xff\xfe"}},
        {"UTF-8 entry", "caf\xc3\xa9/\ngen\n", {"caf\xc3\xa9", "gen"}, {}},
        {"stray bytes alone on a line", "\x80\n\xfe\xff/\ngen\n", {"gen", "\x80", "\xfe\xff"}, {}},
        {"patterns, negations, comments", "*.log\n!keep\n#x\n/a/b/\n b \n", {"b"}, {"a/b"}},
    };
    for (const Case& c : cases) {
        const IgnoreEntries entries = ignore_entries_of(c.text);
        EXPECT_EQ(sorted(entries.names), c.names) << c.what;
        EXPECT_EQ(sorted(entries.rooted_paths), c.rooted_paths) << c.what;
    }
}

TEST(WalkRules, RegionKindsByNameFixedTablesFirst) {
    const IgnoreEntries ignored = ignore_entries_of("vendor\ngen\n/src/pb\n");
    EXPECT_EQ(region_kind_by_name(ignored, "pkg/vendor", "vendor"), region_vendored);
    EXPECT_EQ(region_kind_by_name(ignored, "a/dist", "dist"), region_build_output);
    EXPECT_EQ(region_kind_by_name(ignored, "a/gen", "gen"), region_build_output);
    EXPECT_EQ(region_kind_by_name(ignored, "src/pb", "pb"), region_build_output);
    EXPECT_EQ(region_kind_by_name(ignored, "lib/src/pb", "pb"), std::nullopt);
    EXPECT_EQ(region_kind_by_name(ignored, "Dist", "Dist"), std::nullopt);
}

// Only the root's store and the root's .ai holding nothing else are the
// engine's; every other .ai is an ordinary folder.
TEST(WalkRules, TheEnginesOwnFolders) {
    EXPECT_TRUE(is_store_folder(".ai/tarnwick"));
    EXPECT_FALSE(is_store_folder("sub/.ai/tarnwick"));
    EXPECT_FALSE(is_store_folder(".ai"));
    EXPECT_TRUE(is_engine_folder(".ai"));
    EXPECT_FALSE(is_engine_folder("sub/.ai"));
    EXPECT_TRUE(holds_only_the_store({}));
    EXPECT_TRUE(holds_only_the_store({"tarnwick"}));
    EXPECT_FALSE(holds_only_the_store({"tarnwick", "notes.md"}));
    EXPECT_FALSE(holds_only_the_store({"x.py"}));
}

}  // namespace
}  // namespace tarnwick
