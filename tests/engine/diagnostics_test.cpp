#include "engine/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::vector<std::string> numbered_failures(std::size_t count) {
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < count; ++i) failures.push_back("f" + std::to_string(i) + ".py: cannot read");
    return failures;
}

// Expected lines built from the rule: the first `shown` failures, then one
// counting line for the rest.
std::vector<std::string> expected_lines(std::size_t count, std::size_t shown) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count && i < shown; ++i) {
        lines.push_back("[generate] f" + std::to_string(i) + ".py: cannot read");
    }
    if (count > shown) lines.push_back("[generate] ... and " + std::to_string(count - shown) + " more failures");
    return lines;
}

TEST(BuildFailureLines, ListsUpToTheLimitThenCountsTheRest) {
    struct Case {
        std::size_t failures;
        std::size_t shown;
    };
    const Case cases[] = {{0, 20}, {1, 20}, {19, 20}, {20, 20}, {21, 20}, {57, 20}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " failures, " + std::to_string(c.shown) + " shown");
        EXPECT_EQ(build_failure_lines(numbered_failures(c.failures), c.shown), expected_lines(c.failures, c.shown));
    }
    EXPECT_EQ(build_failure_lines(numbered_failures(21)), expected_lines(21, 20));
}

TEST(BuildFailureLines, OneFailureStaysOneLine) {
    const std::vector<std::string> failures = {"odd\nname.py: cannot read: Permission denied", "cr\r.py: x"};
    EXPECT_EQ(build_failure_lines(failures),
              (std::vector<std::string>{"[generate] odd\\nname.py: cannot read: Permission denied",
                                        "[generate] cr\\r.py: x"}));
}

}  // namespace
}  // namespace tarnwick
