#include "engine/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwick {
namespace {

TEST(Dispatch, TextLongerThanTheParserTakesGetsNoTree) {
    // Only the length is looked at before the text would be read, so a view
    // with a large length over a small buffer stands in for a 4 GiB file.
    const std::string small = "x = 1\n";
    const std::string_view huge(small.data(), (std::uint64_t{1} << 32) + 1);
    const auto parsed = parse_source(huge, "m.py", "python", 1, "");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "tree-sitter parse produced no tree");
    const auto refused = parse_source(huge, "m.py", "cobol", 1, "");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "unsupported language: cobol");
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
