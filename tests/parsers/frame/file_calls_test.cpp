/*
 * Tests resolve_file_calls, which settles calls collected in one file against that file's own
 * index before anything is handed to the linker. FileCallTargets holds top-level functions and
 * classes by name, methods by (class, name), and each class's base names in order; targets()
 * builds one small hierarchy used by both tests. Each resolved call becomes a Strong CALLS edge
 * from its caller. Every other call is appended to parse.calls unchanged, and the pending list is
 * left empty.
 */
#include "parsers/code/frame/file_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Node id of the calling definition; it is the source of every edge and handed-on call in the
// table test.
constexpr NodeId kCaller = 1;
constexpr NodeId kChild = 10;      // class Child(Remote, Base, Other)
constexpr NodeId kBase = 20;       // class Base: def save
constexpr NodeId kOther = 30;      // class Other: def save, def close
constexpr NodeId kRun = 100;       // def run (top level)
constexpr NodeId kChildGo = 101;   // Child.go
constexpr NodeId kBaseSave = 102;  // Base.save
constexpr NodeId kOtherSave = 103;
constexpr NodeId kOtherClose = 104;
constexpr NodeId kBuilder = 40;        // class Builder(lib.Builder, Base): def save, def reset
constexpr NodeId kBuilderSave = 105;
constexpr NodeId kBuilderReset = 106;

// Fixture: Child has bases Remote, Base and Other; Base and Other both define save, and only Other
// defines close; Builder lists a base that shares its own name.
FileCallTargets targets() {
    FileCallTargets t;
    t.functions["run"] = kRun;
    t.classes["Child"] = kChild;
    t.classes["Base"] = kBase;
    t.classes["Other"] = kOther;
    t.methods[MethodKey{kChild, "go"}] = kChildGo;
    t.methods[MethodKey{kBase, "save"}] = kBaseSave;
    t.methods[MethodKey{kOther, "save"}] = kOtherSave;
    t.methods[MethodKey{kOther, "close"}] = kOtherClose;
    // "Remote" is no class of this file: the search goes on with the next base.
    t.class_bases[kChild] = {"Remote", "Base", "Other"};
    t.classes["Builder"] = kBuilder;
    t.methods[MethodKey{kBuilder, "save"}] = kBuilderSave;
    t.methods[MethodKey{kBuilder, "reset"}] = kBuilderReset;
    // The first base is an outside class written with the class's own name.
    t.class_bases[kBuilder] = {"Builder", "Base"};
    return t;
}

// One call site: the class it sits in (none outside any class), its qualifier, and the expected
// target.
struct Case {
    const char* what;
    std::optional<NodeId> calling_class;
    CallQualifier qualifier;
    std::optional<NodeId> target;  // none: handed to the linker
};

TEST(FileCalls, EachQualifierResolvesOnlyAgainstItsOwnIndex) {
    // Bare calls look only at top-level functions, and self calls only at the calling class's own
    // methods. Super calls look at the bases in listed order, skipping names that are no class of
    // this file or that name the calling class itself. Attribute and complex-receiver calls are
    // always handed on here, even when their names would match.
    const Case cases[] = {
        {"bare call of a top-level function", std::nullopt, BareCall{"run"}, kRun},
        {"bare call in a method", kChild, BareCall{"run"}, kRun},
        {"bare call of a method name", std::nullopt, BareCall{"go"}, std::nullopt},
        {"self call in the class", kChild, SelfMethodCall{"go"}, kChildGo},
        {"self call outside any class", std::nullopt, SelfMethodCall{"go"}, std::nullopt},
        {"self call of another class's method", kChild, SelfMethodCall{"save"}, std::nullopt},
        {"super call: first base of this file with the method", kChild, SuperMethodCall{"save"}, kBaseSave},
        {"super call: a later base has it", kChild, SuperMethodCall{"close"}, kOtherClose},
        {"super call: no base has it", kChild, SuperMethodCall{"go"}, std::nullopt},
        {"super call in a class without bases", kBase, SuperMethodCall{"save"}, std::nullopt},
        {"super call outside any class", std::nullopt, SuperMethodCall{"save"}, std::nullopt},
        {"super call: a base named like the class is not the class", kBuilder, SuperMethodCall{"save"}, kBaseSave},
        {"super call: only the class itself has it", kBuilder, SuperMethodCall{"reset"}, std::nullopt},
        {"attribute call", kChild, AttributeCall{"Base", "save"}, std::nullopt},
        {"complex receiver", kChild, ComplexReceiverCall{"a.b()", "run"}, std::nullopt},
    };
    const FileCallTargets file = targets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A single pending call per case, so each outcome is checked alone.
        std::vector<PendingCall> pending{PendingCall{c.calling_class, c.qualifier, kCaller}};
        FileParse parse;
        resolve_file_calls(pending, file, parse);
        // Every pending entry is consumed, whether it was resolved or handed on.
        EXPECT_TRUE(pending.empty());
        if (c.target) {
            EXPECT_EQ(parse.edges, (std::vector<Edge>{{kCaller, *c.target, edge_category::CALLS, Confidence::Strong}}));
            EXPECT_TRUE(parse.calls.empty());
        } else {
            EXPECT_TRUE(parse.edges.empty());
            // A handed-on call keeps its caller and its qualifier exactly as given.
            EXPECT_EQ(parse.calls, (std::vector<Call>{{kCaller, c.qualifier}}));
        }
    }
}

// Edges and handed-on calls keep the order the walk met them in, after what
// the parse held already.
TEST(FileCalls, KeepsTheOrderMetAndAppends) {
    // Prior contents of another category, so the test sees appends rather than replacement.
    FileParse parse;
    parse.edges.push_back(Edge{kChild, kChildGo, edge_category::DEFINES, Confidence::Strong});
    parse.calls.emplace_back(kCaller, BareCall{"earlier"});
    // Callers 3 and 5 resolve, since run is a function and go a method of Child. Callers 2 and 4
    // do not (there is no function x and no method y on Child), so they go to calls.
    std::vector<PendingCall> pending{
        {std::nullopt, BareCall{"x"}, 2},
        {std::nullopt, BareCall{"run"}, 3},
        {kChild, SelfMethodCall{"y"}, 4},
        {kChild, SelfMethodCall{"go"}, 5},
    };
    resolve_file_calls(pending, targets(), parse);
    // Edges hold the prior one, then 3 and 5 in pending order; calls likewise get 2 then 4 after
    // the earlier entry.
    EXPECT_EQ(parse.edges, (std::vector<Edge>{{kChild, kChildGo, edge_category::DEFINES, Confidence::Strong},
                                              {3, kRun, edge_category::CALLS, Confidence::Strong},
                                              {5, kChildGo, edge_category::CALLS, Confidence::Strong}}));
    EXPECT_EQ(parse.calls, (std::vector<Call>{{kCaller, BareCall{"earlier"}}, {2, BareCall{"x"}},
                                              {4, SelfMethodCall{"y"}}}));
}

}  // namespace
}  // namespace tarnwick
