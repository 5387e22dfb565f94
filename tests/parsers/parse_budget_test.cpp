#include "parsers/code/parse_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/dispatch.h"
#include "parsers/code/grammars.h"
#include "parsers/code/syntax_tree.h"

namespace tarnwick {
namespace {

// One long expression: a tree as deep as the text is long, which the runtime
// holds at a few hundred times the text's size.
std::string long_sum(std::string_view head, std::size_t terms, std::string_view tail) {
    std::string text(head);
    for (std::size_t i = 0; i < terms; ++i) text += "1+";
    text += "1";
    text.append(tail);
    return text;
}

struct HostileCase {
    const char* language;
    const char* path;
    const char* head;
    const char* tail;
};

// The grammars in which the probe's long expression ran the runtime out of
// memory.
constexpr HostileCase hostile_cases[] = {
    {"rust", "a.rs", "fn main(){let x=", ";}"},
    {"java", "A.java", "class A{int x=", ";}"},
    {"csharp", "A.cs", "class A{int x=", ";}"},
    {"php", "a.php", "<?php $x=", ";"},
    {"ruby", "a.rb", "x=", "\n"},
    {"dart", "a.dart", "var x=", ";"},
    {"solidity", "a.sol", "contract A{uint x=", ";}"},
};

TEST(ParseBudget, ScalesWithTheTextAboveTheFloor) {
    EXPECT_EQ(parse_budget_for(0), parse_budget_floor);
    EXPECT_EQ(parse_budget_for(1000), parse_budget_floor);
    EXPECT_EQ(parse_budget_for(std::size_t{100} << 20), (std::size_t{100} << 20) * parse_budget_factor);
    EXPECT_EQ(parse_budget_for(static_cast<std::size_t>(-1)), static_cast<std::size_t>(-1));
}

TEST(ParseBudget, AHostileExpressionIsCancelledAsAFileFailure) {
    // Sized so the runtime would hold about twice its budget.
    for (const HostileCase& hostile : hostile_cases) {
        const std::string text = long_sum(hostile.head, 400000, hostile.tail);
        const auto parsed = parse_source(SharedText(text), hostile.path, hostile.language, 1, "");
        ASSERT_FALSE(parsed.ok()) << hostile.language;
        EXPECT_EQ(parsed.error(), "tree-sitter parse exceeded its memory budget of " +
                                      std::to_string(parse_budget_for(text.size())) + " bytes")
            << hostile.language;
    }
}

TEST(ParseBudget, TheSameShapeWithinTheBudgetParses) {
    for (const HostileCase& hostile : hostile_cases) {
        const std::string text = long_sum(hostile.head, 2000, hostile.tail);
        EXPECT_TRUE(parse_source(SharedText(text), hostile.path, hostile.language, 1, "").ok()) << hostile.language;
    }
}

TEST(ParseBudget, CountsWhatTheRuntimeHoldsAndEndsAtZero) {
    const std::string text = long_sum("fn main(){let x=", 5000, ";}");
    ParseBudget budget{.limit = parse_budget_for(text.size())};
    {
        const ActiveParseBudget active(budget);
        EXPECT_EQ(active_parse_budget(), &budget);
        auto tree = parse_syntax_tree(tree_sitter_rust(), text);
        ASSERT_TRUE(tree.ok());
        EXPECT_GT(budget.held, text.size());
    }
    EXPECT_EQ(active_parse_budget(), nullptr);
    EXPECT_EQ(budget.held, 0u);
    EXPECT_GE(budget.peak, text.size());
    EXPECT_FALSE(parse_budget_exhausted(budget));
}

TEST(ParseBudget, ALimitBelowWhatTheParseNeedsCancelsIt) {
    const std::string text = long_sum("fn main(){let x=", 50000, ";}");
    ParseBudget budget{.limit = 100000};
    const ActiveParseBudget active(budget);
    auto tree = parse_syntax_tree(tree_sitter_rust(), text);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().kind, ParseError::Kind::OverBudget);
    EXPECT_EQ(parse_error_text(tree.error()), "tree-sitter parse exceeded its memory budget of 100000 bytes");
}

TEST(ParseBudget, BudgetsNestAndRestoreTheOuterOne) {
    ParseBudget outer{.limit = parse_budget_floor};
    ParseBudget inner{.limit = parse_budget_floor};
    const ActiveParseBudget outer_active(outer);
    {
        const ActiveParseBudget inner_active(inner);
        EXPECT_EQ(active_parse_budget(), &inner);
    }
    EXPECT_EQ(active_parse_budget(), &outer);
}

}  // namespace
}  // namespace tarnwick
