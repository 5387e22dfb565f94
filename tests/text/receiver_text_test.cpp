#include "text/receiver_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(ReceiverText, KeptUpToTheBoundOnACharacterBoundary) {
    const std::string bound(max_receiver_text_bytes, 'a');
    struct Case {
        std::string text;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"self.db", "self.db"},
        {bound, bound},
        {bound + "b", bound},
        // A two-byte character straddling the bound is dropped whole.
        {bound.substr(1) + "\xC3\xA9" + "x", bound.substr(1)},
        {bound.substr(2) + "\xC3\xA9" + "x", bound.substr(2) + "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(receiver_text(c.text), c.kept) << c.text.size();
}

}  // namespace
}  // namespace tarnwick
