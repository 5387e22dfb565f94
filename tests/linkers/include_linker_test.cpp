/*
 * Tests for C-family include resolution. A table covers include_path_from, which joins an include
 * to the includer's folder and normalises ".", ".." and doubled slashes. Cases run through
 * link_c_family on files whose module nodes carry a POSITION cell naming their path. The cases fix
 * the search order: the includer's folder first, then a unique match on the tail of some file's
 * path, else nothing.
 */
#include "linkers/include_linker.h"

#include <gtest/gtest.h>

#include "engine/language.h"
#include "graph_fixtures.h"
#include "model/position.h"

namespace tarnwick {
namespace {

using namespace fixtures;

TEST(IncludePath, Table) {
    struct Case {
        std::string_view folder, include;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"src", "sds.h", "src/sds.h"},
        {"src", "modules/x.h", "src/modules/x.h"},
        {"src/modules", "../server.h", "src/server.h"},
        {"src", "./a//b.h", "src/a/b.h"},
        {"", "lua.h", "lua.h"},
        {"src", "../../lua.h", std::nullopt},
        {"src", "..", std::nullopt},
        {"", "", std::nullopt},
    };
    // A result of nullopt means the include climbs above the repository root or names nothing. For
    // example "src" with "../../lua.h" passes the root, and an empty include yields no path.
    for (const Case& c : cases) EXPECT_EQ(include_path_from(c.folder, c.include), c.path) << c.include;
}

struct IncludeCase {
    std::string label;
    std::vector<std::string> files;  // the first one includes
    std::vector<std::string> includes;
    std::vector<std::string> targets;  // files, in include order
};

// Builds one module per file path, the first file being the includer, and expects IMPORTS edges to
// the targets in include order and no bindings.
void check_include_case(const IncludeCase& c) {
    SCOPED_TRACE(c.label);
    Group g;
    for (const std::string& path : c.files) {
        g.file(module_path_for(path));
        // The POSITION cell gives each module its source path, which is what the include linker
        // matches includes against.
        g.parses.back().nodes.back().cells.push_back(json_cell(cell_type::POSITION, location_json(path, 0, 9)));
    }
    const std::string importer = module_path_for(c.files.front());
    for (const std::string& include : c.includes) g.parses.at(0).imports.push_back(module_import(importer, include));
    const RepoGraph graph = link_c_family(kRepo, g.parses);
    std::vector<Edge> expected;
    for (const std::string& target : c.targets)
        expected.push_back(strong(g.id(importer), g.id(module_path_for(target)), edge_category::IMPORTS));
    EXPECT_EQ(graph.edges, expected);
    EXPECT_TRUE(graph.imported_names.empty());
}

// In "the includer's folder first", src/sds.h wins over deps/hiredis/sds.h. In "two files with
// that tail", config.h matches both a/config.h and b/config.h, so the include is ambiguous and
// yields no edge.
TEST(IncludeLinker, AnIncludeBindsToTheFileItNames) {
    const IncludeCase cases[] = {
        {"a file's own header is the same module: no edge to itself",
         {"deps/hiredis/alloc.c", "deps/hiredis/alloc.h", "deps/hiredis/fmacros.h"}, {"alloc.h", "fmacros.h"},
         {"deps/hiredis/fmacros.h"}},
        {"a header of another extension beside the includer is not the header named",
         {"deps/lua/etc/min.c", "deps/lua/etc/lua.hpp", "deps/lua/src/lua.h"}, {"lua.h"}, {"deps/lua/src/lua.h"}},
        {"the includer's folder first", {"src/server.c", "src/sds.h", "deps/hiredis/sds.h"}, {"sds.h"},
         {"src/sds.h"}},
        {"a header in a subfolder", {"src/server.c", "src/modules/x.h", "x.h"}, {"modules/x.h"},
         {"src/modules/x.h"}},
        {"a header up one folder", {"src/modules/m.c", "src/server.h", "src/modules/server.h"}, {"../server.h"},
         {"src/server.h"}},
        {"elsewhere by the tail of its path", {"tests/t.c", "deps/hiredis/hiredis.h", "hiredis.h"},
         {"hiredis/hiredis.h"}, {"deps/hiredis/hiredis.h"}},
        {"two files with that tail: no edge", {"tests/t.c", "a/config.h", "b/config.h"}, {"config.h"}, {}},
        {"a path that climbs is never read as a tail", {"src/x.c", "deps/lua/src/lua.h"}, {"../../lua.h"}, {}},
        {"a header the repository lacks", {"src/x.c", "src/stdio.c"}, {"stdio.h"}, {}},
        {"a path relative to the includer's folder", {"src/a.c", "src/abs/x.h", "abs/x.h"}, {"abs/x.h"},
         {"src/abs/x.h"}},
        {"an absolute path names a place on the building machine: no edge",
         {"src/a.c", "src/abs/x.h", "abs/x.h"}, {"/abs/x.h", "/src/abs/x.h"}, {}},
    };
    for (const IncludeCase& c : cases) check_include_case(c);
}

}  // namespace
}  // namespace tarnwick
