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

TEST(UnlinkedCalls, InternerFindsEveryTextAfterItsTableGrew) {
    // Far more distinct texts than the interner's first table holds, each
    // met twice: the second sighting must find the first after every growth.
    UnlinkedCalls calls;
    UnlinkedCallInterner interner = unlinked_call_interner(calls);
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 1000; ++n) {
            append_interned_call(calls, interner, UnlinkedCallView{1, 3, "base" + std::to_string(n), "name" + std::to_string(n)});
        }
    }
    EXPECT_EQ(calls.text_ends.size(), 2001u);  // the empty text and 2000 names
    EXPECT_EQ(unlinked_call_count(calls), 2000u);
    EXPECT_EQ(unlinked_call_at(calls, 1999).first, "base999");
    EXPECT_EQ(unlinked_call_at(calls, 1999).second, "name999");
}

TEST(UnlinkedCalls, InternerOverTextsHeldTwiceAddsNone) {
    // A decoded list holds a text once per use; interning more calls with
    // those texts adds no text, and a new one is added once.
    UnlinkedCalls decoded;
    for (const Call& call : every_form()) append_unlinked_call(decoded, call_view(call));
    const std::size_t texts = decoded.text_ends.size();
    UnlinkedCallInterner interner = unlinked_call_interner(decoded, 4);
    append_interned_call(decoded, interner, UnlinkedCallView{5, 3, "os.path", "join"});
    append_interned_call(decoded, interner, UnlinkedCallView{5, 0, "print", {}});
    EXPECT_EQ(decoded.text_ends.size(), texts);
    append_interned_call(decoded, interner, UnlinkedCallView{5, 0, "fresh", {}});
    append_interned_call(decoded, interner, UnlinkedCallView{6, 0, "fresh", {}});
    EXPECT_EQ(decoded.text_ends.size(), texts + 1);
    std::vector<Call> expected = every_form();
    expected.push_back({5, AttributeCall{"os.path", "join"}});
    expected.push_back({5, BareCall{"print"}});
    expected.push_back({5, BareCall{"fresh"}});
    expected.push_back({6, BareCall{"fresh"}});
    EXPECT_EQ(expand_unlinked_calls(decoded), expected);
}

TEST(UnlinkedCalls, AppendingAWholeListEqualsAppendingItsCallsOneByOne) {
    // Lists to append: a compact one, one decoded with its texts repeated,
    // an empty one, and one whose first calls were linked away (their texts
    // stay behind unused).
    UnlinkedCalls decoded;
    for (const Call& call : every_form()) append_unlinked_call(decoded, call_view(call));
    UnlinkedCalls linked_away = compact_calls(every_form());
    linked_away.entries.erase(linked_away.entries.begin(), linked_away.entries.begin() + 3);
    const std::vector<UnlinkedCalls> lists = {compact_calls(every_form()), decoded, UnlinkedCalls{}, linked_away,
                                              compact_calls({{7, AttributeCall{"print", "fresh"}}})};
    for (const bool start_empty : {true, false}) {
        UnlinkedCalls whole;
        UnlinkedCalls one_by_one;
        if (!start_empty) {
            whole = compact_calls({{8, BareCall{"join"}}});
            one_by_one = whole;
        }
        UnlinkedCallInterner whole_interner = unlinked_call_interner(whole);
        UnlinkedCallInterner single_interner = unlinked_call_interner(one_by_one);
        for (const UnlinkedCalls& list : lists) {
            append_interned_calls(whole, whole_interner, list);
            for (const UnlinkedCalls::Entry& entry : list.entries) {
                append_interned_call(one_by_one, single_interner, entry_view(list, entry));
            }
        }
        EXPECT_EQ(whole, one_by_one) << start_empty;
        EXPECT_EQ(whole.text_bytes, one_by_one.text_bytes) << start_empty;
        EXPECT_EQ(whole.text_ends, one_by_one.text_ends) << start_empty;
    }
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
