/*
 * Tests coverage, which returns one note per language and edge category with the count of edges
 * found, a caveat and a way to verify it, using caveat_language_name to map file names to
 * languages. In every case here, the wildcard CALLS and HTTP_CALLS rows come first, and language
 * rows follow only for languages whose files appear.
 */
#include "queries/coverage.h"

#include <gtest/gtest.h>

#include "parsers/code/language_table.h"
#include "queries/graph_fixture.h"

namespace tarnwick {
namespace {

using namespace fixture;

// Flattens each note to "language category count" so whole tables compare as strings.
std::vector<std::string> rows(const std::vector<CoverageNote>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes)
        out.push_back(std::string(n.language) + " " + std::string(n.edge_category) + " " +
                      std::to_string(n.edges_found));
    return out;
}

// Builds one MODULE node per file name, with ids from 1, each with a position cell naming that
// file.
MergedGraph files(std::initializer_list<const char*> names) {
    MergedGraph m;
    m.graphs.resize(1);
    NodeId id = 1;
    for (const char* f : names) add(m.graphs[0], id++, "n", "n", node_kind::MODULE, std::string(f));
    return m;
}

TEST(Coverage, CaveatTable) {
    using Rows = std::vector<std::string>;
    EXPECT_EQ(rows(coverage(MergedGraph{}, caveat_language_name)), (Rows{"* CALLS 0", "* HTTP_CALLS 0"}));
    // Go, uppercase APP.PY, Markdown and a Makefile add no language rows.
    EXPECT_EQ(rows(coverage(files({"a.go", "APP.PY", "README.md", "Makefile"}), caveat_language_name)),
              (Rows{"* CALLS 0", "* HTTP_CALLS 0"}));
    // Rows follow a fixed order (python, typescript, dart), not the order the files are listed in.
    EXPECT_EQ(rows(coverage(files({"src/app.test.ts", "lib/x.dart", "m.py"}), caveat_language_name)),
              (Rows{"* CALLS 0", "* HTTP_CALLS 0", "python HTTP_CALLS 0", "python HANDLED_BY 0",
                    "typescript HTTP_CALLS 0", "dart HTTP_CALLS 0"}));
    MergedGraph m = files({"dart"});  // no dot: the whole name is the extension
    // A text position cell naming w.py adds the python rows even though the node's own file is
    // named dart.
    m.graphs[0].nodes[0].cells.push_back(text_cell(cell_type::POSITION, R"({"file":"w.py"})"));
    link(m.graphs[0], 1, 1, edge_category::CALLS);
    // An edge in category 999 is counted in no row.
    link(m.graphs[0], 1, 1, 999);
    m.cross_edges = {edge(1, 2, edge_category::CALLS), edge(1, 2, edge_category::HTTP_CALLS)};
    // CALLS counts the self-loop and the cross edge. Each language row repeats the graph-wide
    // count for its category, so python and dart both show HTTP_CALLS 1.
    EXPECT_EQ(rows(coverage(m, caveat_language_name)), (Rows{"* CALLS 2", "* HTTP_CALLS 1", "python HTTP_CALLS 1",
                                       "python HANDLED_BY 0", "dart HTTP_CALLS 1"}));
    // Entry 3 is the python HANDLED_BY row.
    const auto notes = coverage(m, caveat_language_name);
    EXPECT_EQ(notes[3].note, "Flask typed route converters (e.g. <int:id>) may not normalize to the client's path param");
    EXPECT_EQ(notes[3].verify, "check the @app.route decorator vs the caller path");
}

}  // namespace
}  // namespace tarnwick
