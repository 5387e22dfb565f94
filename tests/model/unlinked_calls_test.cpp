#include "model/parse_records.h"
#include "model/unlinked_calls.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// One call of every form, texts repeated across calls and forms, empty texts
// and a long one among them.
std::vector<Call> every_form() {
    return {{1, BareCall{"print"}},
            {1, SelfMethodCall{"print"}},
            {2, SuperMethodCall{""}},
            {2, AttributeCall{"os.path", "join"}},
            {3, ComplexReceiverCall{"factory().build()", "join"}},
            {3, AttributeCall{"", ""}},
            {4, BareCall{std::string(300, 'n')}},
            {1, BareCall{"print"}}};
}

TEST(UnlinkedCalls, CompactFormGivesBackEveryCallInOrder) {
    const std::vector<Call> calls = every_form();
    const UnlinkedCalls packed = compact_calls(calls);
    EXPECT_EQ(unlinked_call_count(packed), calls.size());
    EXPECT_EQ(expand_unlinked_calls(packed), calls);
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const UnlinkedCallView view = unlinked_call_at(packed, at);
        const auto [first, second] = qualifier_texts(calls[at].second);
        EXPECT_EQ(view.caller, calls[at].first) << at;
        EXPECT_EQ(view.form, calls[at].second.index()) << at;
        EXPECT_EQ(view.first, first) << at;
        EXPECT_EQ(view.second, second) << at;
    }
    EXPECT_TRUE(expand_unlinked_calls(UnlinkedCalls{}).empty());
    EXPECT_FALSE(has_unlinked_calls(compact_calls({})));
}

TEST(UnlinkedCalls, InterningHoldsEachDistinctTextOnce) {
    const UnlinkedCalls packed = compact_calls(every_form());
    // "", "print", "os.path", "join", "factory().build()" and the long name.
    EXPECT_EQ(packed.text_ends.size(), 6u);
    EXPECT_EQ(packed.text_bytes.size(), 5u + 7u + 4u + 17u + 300u);
    // An interner over a list that already holds texts finds them.
    UnlinkedCalls grown = packed;
    UnlinkedCallInterner interner = unlinked_call_interner(grown);
    append_interned_call(grown, interner, UnlinkedCallView{9, 3, "os.path", "print"});
    EXPECT_EQ(grown.text_ends.size(), 6u);
    append_interned_call(grown, interner, UnlinkedCallView{9, 0, "printf", {}});
    EXPECT_EQ(grown.text_ends.size(), 7u);
    EXPECT_EQ(unlinked_call_at(grown, unlinked_call_count(grown) - 1).first, "printf");
}

TEST(UnlinkedCalls, EqualityIsByCallsNotByLayout) {
    const std::vector<Call> calls = every_form();
    UnlinkedCalls appended;  // every text copied as it comes, as a decoder does
    for (const Call& call : calls) append_unlinked_call(appended, call_view(call));
    EXPECT_GT(appended.text_ends.size(), compact_calls(calls).text_ends.size());
    EXPECT_EQ(appended, compact_calls(calls));
    EXPECT_EQ(expand_unlinked_calls(appended), calls);

    const struct {
        const char* what;
        Call changed;
    } differences[] = {
        {"caller", {2, BareCall{"print"}}},
        {"form", {1, SelfMethodCall{"print"}}},
        {"text", {1, BareCall{"prin"}}},
        {"second text", {1, AttributeCall{"print", "x"}}},
    };
    for (const auto& difference : differences) {
        std::vector<Call> other = calls;
        other[0] = difference.changed;
        EXPECT_FALSE(compact_calls(other) == compact_calls(calls)) << difference.what;
    }
    std::vector<Call> shorter = calls;
    shorter.pop_back();
    EXPECT_FALSE(compact_calls(shorter) == compact_calls(calls));
}

}  // namespace
}  // namespace tarnwick
