#include "engine/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwick {
namespace {

TEST(Dispatch, TextsBeyondThirtyTwoBitOffsetsAreRefused) {
    // A length-only check: a 4 GiB buffer is more than a unit test should hold.
    EXPECT_TRUE(fits_parser_offsets(0));
    EXPECT_TRUE(fits_parser_offsets(0xFFFFFFFFull));
    EXPECT_FALSE(fits_parser_offsets(0x100000000ull));
}

TEST(Dispatch, UnknownAndParserlessLanguagesAreRefused) {
    for (const char* language : {"cobol", "proto", "", "Python", "javascript"}) {
        const auto refused = parse_source("x = 1\n", "m.py", language, 1, "");
        ASSERT_FALSE(refused.ok()) << language;
        EXPECT_EQ(refused.error(), "unsupported language: " + std::string(language));
    }
}

TEST(Dispatch, EveryLanguageGetsTheModuleNodeOfItsPath) {
    for (const char* language : {"python", "typescript", "js", "react", "angular", "vue", "go",
                                 "java", "csharp", "php", "ruby", "rust", "swift", "terraform",
                                 "solidity", "elixir", "dart", "clojure", "scala", "c_cpp"}) {
        const auto parsed = parse_source("", "src/app/main.x", language, 5, "example.com/m");
        ASSERT_TRUE(parsed.ok()) << language;
        const NodeId module = code_node_id(5, node_kind::MODULE, "src::app::main");
        EXPECT_EQ(parsed->nav.qnames.at(module), "src::app::main") << language;
        EXPECT_EQ(parsed->nav.names.at(module), "main") << language;
        EXPECT_FALSE(parsed->nav.parents.contains(module)) << language;
    }
}

}  // namespace
}  // namespace tarnwick
