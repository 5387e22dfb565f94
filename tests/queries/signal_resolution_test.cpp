/*
 * Tests how free text is turned into graph node ids, whether the text is a unified diff, a stack
 * trace or a test id. When "auto" is passed, sniff_signal_kind picks the kind. Diffs and traces
 * map file basenames and 1-based lines to the innermost node whose 0-based row span holds the
 * line. Test ids map through qualified names and fall back to names ranked by degree.
 * resolve_signal returns ids in first-seen order without repeats, while resolve adds a qname,
 * file, line and score to each hit and takes an optional limit.
 */
#include "queries/signal_resolution.h"

#include <gtest/gtest.h>

#include <random>

#include "model/position.h"
#include "queries/graph_fixture.h"
#include "queries/node_lookup.h"

namespace tarnwick {
namespace {

using namespace fixture;
using Ids = std::vector<NodeId>;

// The rows pin the sniffing rules. A file header, or a hunk header after a line break, makes a
// diff, but a hunk header that opens the text does not. A single token holding :: with no inner
// whitespace is a test id. Anything else, including empty text, is a stack trace.
TEST(SignalResolution, SniffingTable) {
    const struct {
        const char* text;
        const char* kind;
    } cases[] = {
        {"+++ b/src/app.py\n  File \"x.py\", line 3", "diff"},
        {"--- a/x.py", "diff"},
        {"text\n@@ -1 +1 @@", "diff"},
        {"@@ -1 +1 @@", "stacktrace"},
        {"Traceback:\n  File \"/app/x.py\", line 12, in f", "stacktrace"},
        {"File \"a.py\"", "stacktrace"},
        {"main.go:42", "stacktrace"},
        {"Error\n  at f (a.js:1:2)", "stacktrace"},
        {"tests/test_api.py::TestUser::test_create", "test"},
        {"  tests/test_api.py::test_a \n", "test"},
        {"a::b c::d", "stacktrace"},
        {"a::b\xe3\x80\x80" "c", "stacktrace"},  // U+3000 inside
        {"a::b\xc2\xa0", "test"},                // trailing U+00A0 is trimmed
        {"plain words", "stacktrace"},
        {"", "stacktrace"},
    };
    // The text is streamed after a failure so that a broken row names its input.
    for (const auto& c : cases) EXPECT_EQ(sniff_signal_kind(c.text), c.kind) << c.text;
    // U+2028 LINE SEPARATOR is Unicode White_Space, but U+200B ZERO WIDTH SPACE is not.
    EXPECT_TRUE(contains_whitespace("a\xe2\x80\xa8" "b"));
    EXPECT_FALSE(contains_whitespace("a\xe2\x80\x8b" "b"));  // U+200B is not White_Space
    // Empty segments and segments holding a slash or a dot are dropped, leaving the class and test
    // parts.
    EXPECT_EQ(keep_symbol_segments({"tests/test_api.py", "", "TestUser", "a.b", "t"}),
              (std::vector<std::string_view>{"TestUser", "t"}));
}

// app.py: module 1 rows 0-40, class 2 rows 5-30, method 3 rows 10-14, method 4 rows 20-24;
// lib/util.py: function 5 rows 0-9; tests: 6 (TestUser::test_create), 7 (test_create), 8 (named test_create).
MergedGraph fixture_graph() {
    MergedGraph m;
    m.graphs.resize(2);
    RepoGraph& g = m.graphs[0];
    add(g, 1, "app", "app", node_kind::MODULE, "src/app.py", 0, 40);
    add(g, 2, "User", "app::User", node_kind::CLASS, "src/app.py", 5, 30);
    add(g, 3, "save", "app::User::save", node_kind::METHOD, "src/app.py", 10, 14);
    add(g, 4, "load", "app::User::load", node_kind::METHOD, "src/app.py", 20, 24);
    add(g, 5, "helper", "util::helper", node_kind::FUNCTION, "lib/util.py", 0, 9);
    link(g, 3, 5, edge_category::CALLS);
    link(g, 1, 2, edge_category::DEFINES);
    RepoGraph& t = m.graphs[1];
    add(t, 6, "test_create", "tests::TestUser::test_create", node_kind::METHOD, "tests/test_api.py", 3, 6);
    add(t, 7, "test_create", "test_create", node_kind::FUNCTION);
    add(t, 8, "test_create", "other::run", node_kind::FUNCTION);
    add(t, 9, "Main", "pkg::Main", node_kind::CLASS, "src/Main.java", 0, 50);
    add(t, 10, "get", "pkg::Main::get", node_kind::METHOD, "src/Main.java", 20, 30);
    add(t, 11, "run", "cmd::run", node_kind::FUNCTION, "cmd/main.go", 40, 45);
    add(t, 12, "h", "api::h", node_kind::FUNCTION, "src/api.js", 8, 12);
    add(t, 13, "r", "r::r", node_kind::FUNCTION, "src/main.rs", 1, 8);
    add(t, 14, "u", "User::u", node_kind::METHOD, "app/models/user.rb", 9, 9);
    return m;
}

// A fresh index is built on every call, so a test that changes m afterwards sees the change.
Ids signal(const MergedGraph& m, std::string_view text, std::string_view kind = "auto") {
    return resolve_signal(m, build_graph_index(m), text, kind);
}

TEST(SignalResolution, DiffHunks) {
    const MergedGraph m = fixture_graph();
    // @@ +11 counts ' a' as 11, '+b' is line 12 (row 11) in method 3; '+d' is line 22 in method 4.
    EXPECT_EQ(signal(m, "--- a/src/app.py\n+++ b/src/app.py\t2024-01-01\n@@ -10,3 +11,4 @@ def f\n a\n+b\n-x\n c\n"
                        "\\ No newline\n\n@@ -1,2 +21,3 @@\n+d\n+e\n"),
              (Ids{3, 4}));
    // The header example: +12 and the '+' after ' a' is line 2 of a 1-based hunk at +1.
    EXPECT_EQ(signal(m, "+++ b/src/app.py\n@@ -1,2 +1,3 @@\n a\n+b\n c\n"), (Ids{1}));
    // Outside every span of the file, /dev/null as target, and no '+' in the header.
    EXPECT_EQ(signal(m, "+++ /dev/null\n@@ -1 +12 @@\n+x\n"), Ids{});
    EXPECT_EQ(signal(m, "+++ b/src/app.py\n@@ -1 +99 @@\n+x\n"), Ids{});
    // A start that does not fit in 32 bits still lands inside the module here, as the oversized
    // start in HostileTextStaysBounded does.
    EXPECT_EQ(signal(m, "+++ b/src/app.py\n@@ -1 +4294967296 @@\n+x\n"), (Ids{1}));
    // With no new-side start, the added line still falls inside the module.
    EXPECT_EQ(signal(m, "+++ b/src/app.py\n@@ -1 @@\n+x\n"), (Ids{1}));
    // Naming the kind, even as Diff, on text with no file headers or hunks yields no ids.
    EXPECT_EQ(signal(m, "random text", "Diff"), Ids{});
}

TEST(SignalResolution, DiffWithoutAddedLinesListsFiles) {
    const MergedGraph m = fixture_graph();
    // No line is added, so every node of each named file is returned. lib/util.py comes from the
    // --- side because the target is /dev/null, and it gives 5; src/app.py then gives 1 to 4.
    EXPECT_EQ(signal(m, "--- a/lib/util.py\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n--- a/src/app.py\n+++ b/src/app.py\n"),
              (Ids{5, 1, 2, 3, 4}));
    // Here a bare file list is read as a diff: lines are trimmed, each basename matches by file
    // name alone, README matches nothing, and the second app.py adds no repeats.
    EXPECT_EQ(signal(m, "  app.py  \nREADME\nutil.py\napp.py\n", "diff"), (Ids{1, 2, 3, 4, 5}));
}

TEST(SignalResolution, StackFramesOfFiveRuntimes) {
    const MergedGraph m = fixture_graph();
    const struct {
        const char* text;
        Ids ids;
    } cases[] = {
        {"Traceback (most recent call last):\n  File \"/app/x/util.py\", line 2, in helper\n"
         "  File \"/srv/app.py\", line 12, in save\nValueError",
         {5, 3}},
        {"goroutine 1:\nmain.run()\n\t/src/cmd/main.go:42 +0x1d\n", {11}},
        {"Error: x\n    at handler (/app/src/api.js:10:15)\n", {12}},
        {"Exception\n\tat pkg.Main.get(Main.java:25)\n\tat pkg.Main.main(Main.java:1)", {10, 9}},
        {"thread 'main' panicked at src/main.rs:5:9", {13}},
        {"app/models/user.rb:10:in `u'", {14}},
        {"foo.:12 localhost:8080 C:\\app\\app.py:12 app.py:x app.py:99999999999", {}},
        {"  File \"app.py\", line 12\n  File \"app.py\", line 13\n  File \"app.py\" line x app.py:21", {3, 4}},
        {"app.py:12,app.py:0(util.py:1)", {3, 1, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(signal(m, c.text, "stacktrace"), c.ids) << c.text;
}

TEST(SignalResolution, TestIds) {
    MergedGraph m = fixture_graph();
    // The segments TestUser and test_create are matched against qualified names, giving method 6.
    EXPECT_EQ(signal(m, "tests/test_api.py::TestUser::test_create"), (Ids{6}));
    // Nope::test_create names no node, and node 7, whose qname is exactly test_create, is chosen
    // over 6 and 8.
    EXPECT_EQ(signal(m, "x.py::Nope::test_create", "test"), (Ids{7}));
    // Only the well-formed test id resolves, even though its file differs from node 6's;
    // x/y.py::z.w loses its dotted segment and drops out.
    EXPECT_EQ(signal(m, "a::b tests/t.py::TestUser::test_create x/y.py::z.w", "test"), (Ids{6}));
    // With node 7's qname changed, no qname equals test_create any more.
    m.graphs[1].nav.qnames[7] = "renamed";
    // By name: 6, 7 and 8 all have degree 0, so the smallest id wins.
    EXPECT_EQ(signal(m, "x.py::Nope::test_create", "test"), (Ids{6}));
    // The self-loop gives node 8 degree 1 against the others' 0, so node 8 now wins the name tie.
    link(m.graphs[1], 8, 8, edge_category::CALLS);
    EXPECT_EQ(signal(m, "x.py::Nope::test_create", "test"), (Ids{8}));
    EXPECT_EQ(signal(m, "x.py::Nope::missing", "test"), Ids{});
}

// The id pytest prints for a parametrised test names the test itself; each
// beside the plain id.
TEST(SignalResolution, ParametrisedTestIds) {
    const MergedGraph m = fixture_graph();
    const struct {
        const char* text;
        const char* kind;
        Ids ids;
    } cases[] = {
        {"tests/test_api.py::TestUser::test_create", "test", {6}},
        {"tests/test_api.py::TestUser::test_create[get]", "test", {6}},
        {"tests/test_api.py::TestUser::test_create[1-2]", "auto", {6}},
        {"tests/test_api.py::TestUser::test_create[a::b/c.d]", "test", {6}},
        {"x.py::Nope::test_create", "test", {7}},
        {"x.py::Nope::test_create[x]", "test", {7}},
        {"FAILED tests/test_api.py::TestUser::test_create[get] - AssertionError: 1 != 2", "test", {6}},
        {"FAILED tests/test_api.py::TestUser::test_create - AssertionError: 1 != 2", "test", {6}},
        // A bracket that closes nothing, or that stands before the test's
        // own "::", is no parameter suffix.
        {"tests/test_api.py::TestUser::test_create[get", "test", {}},
        {"tests/t.py::Nope[x]::missing", "test", {}},
    };
    // A trailing bracketed parameter is cut before lookup, even one holding ::, a slash or a dot.
    // Words around the id, such as FAILED or the assertion text, leave the result unchanged.
    for (const auto& c : cases) EXPECT_EQ(signal(m, c.text, c.kind), c.ids) << c.text;
}

TEST(SignalResolution, ResolveKeepsResolutionOrder) {
    const MergedGraph m = fixture_graph();
    const GraphIndex index = build_graph_index(m);
    const std::string trace = "  File \"util.py\", line 3\n  File \"app.py\", line 12\n  File \"util.py\", line 4\n";
    const auto hits = resolve(m, index, trace, "auto", std::nullopt);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 5u);
    EXPECT_EQ(hits[1].id, 3u);
    EXPECT_EQ(hits[0].qname, "util::helper");
    EXPECT_EQ(hits[0].file, "lib/util.py");
    EXPECT_EQ(hits[0].line, 0);
    EXPECT_EQ(hits[0].score, hits[1].score);  // both seeds, linked by one call
    EXPECT_GT(hits[0].score, 0.0);
    // A limit of 1 keeps the first hit in resolution order.
    const auto first = resolve(m, index, trace, "auto", 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, 5u);
    EXPECT_TRUE(resolve(m, index, "nothing here", "auto", std::nullopt).empty());
    const MergedGraph empty;
    // With no nodes nothing resolves, even from a well-formed trace.
    EXPECT_TRUE(resolve(empty, build_graph_index(empty), trace, "auto", std::nullopt).empty());
}

TEST(SignalResolution, HostileTextStaysBounded) {
    const MergedGraph m = fixture_graph();
    std::string diff = "+++ b/src/app.py\n@@ -1 +" + std::string(100000, '9') + " @@\n";
    for (int i = 0; i < 20000; ++i) diff += "+x\n";
    // The oversized start line reads as 0, so the added lines count from 0 up.
    EXPECT_EQ(signal(m, diff), (Ids{1, 2, 3, 4}));
    std::string trace;
    // These are about 12.8 million bytes. Each api.js frame is row 10 in node 12, while the
    // thirty-digit app.py line is rejected, so the result is the one id.
    for (int i = 0; i < 200000; ++i) trace += "  at f (/src/api.js:11:3) app.py:" + std::string(30, '7') + "\n";
    EXPECT_EQ(signal(m, trace), (Ids{12}));
}

}  // namespace
}  // namespace tarnwick



namespace tarnwick {
namespace {

// The narrowest containing span by a scan of every node, as a reference.
std::optional<NodeId> scan_innermost(const MergedGraph& m, std::string_view base, std::uint32_t line) {
    const std::uint32_t row = line == 0 ? 0 : line - 1;
    std::optional<NodeId> best;
    std::uint32_t width = 0;
    for (const auto& g : m.graphs)
        for (const auto& n : g.nodes) {
            const auto span = node_position(n.cells);
            if (!span) continue;
            const std::string_view file = span->file;
            // Only the basename after the last slash or backslash is compared, so any directory
            // prefix matches.
            const auto cut = file.find_last_of("/\\");
            if ((cut == std::string_view::npos ? file : file.substr(cut + 1)) != base) continue;
            // Spans include both ends, and a span whose end lies before its start holds no row.
            if (span->start_line > row || row > span->end_line) continue;
            // Only a strictly narrower span replaces the best one, so on equal widths the node met
            // first in graph and node order is kept.
            if (!best || span->end_line - span->start_line < width) {
                best = n.id;
                width = span->end_line - span->start_line;
            }
        }
    return best;
}

TEST(SignalResolution, InnermostSweepMatchesScan) {
    // The fixed seed makes every run build the same 50 graphs.
    std::mt19937_64 rng(99);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const char* files[] = {"a.py", "src/a.py", "b\\\\a.py", "b.py", "c/"};
    for (int round = 0; round < 50; ++round) {
        MergedGraph m;
        m.graphs.resize(2);
        for (NodeId id = 1; id <= 40; ++id) {
            const unsigned start = pick(30), end = pick(4) == 0 ? start - pick(3) : start + pick(12);
            // id % 31 + 1 falls in 1 to 31, so the 40 nodes reuse ids. The files mix directories,
            // a backslash path and c/, whose empty basename never matches.
            add(m.graphs[pick(2)], id % 31 + 1, "n", "q", node_kind::FUNCTION, std::string(files[pick(5)]), start, end);
        }
        std::string trace;
        std::vector<NodeId> expected;
        for (int k = 0; k < 30; ++k) {
            const char* base = pick(2) ? "a.py" : "b.py";
            const unsigned line = pick(45);
            trace += std::string("x/") + base + ":" + std::to_string(line) + "\n";
            const auto id = scan_innermost(m, base, line);
            // The expected list keeps each id once, at its first hit.
            if (id && std::find(expected.begin(), expected.end(), *id) == expected.end()) expected.push_back(*id);
            // A different directory in front of the basename does not change the innermost node.
            EXPECT_EQ(innermost_node_at(m, std::string("/r/") + base, line), id);
        }
        // The whole trace must give the scan's ids in the same first-seen order.
        EXPECT_EQ(resolve_signal(m, build_graph_index(m), trace, "stacktrace"), expected) << trace;
    }
}

}  // namespace
}  // namespace tarnwick
