// Table cases for the import passes: a group of modules and FUNCTION members
// given by qualified names, the import statements of one importer, and the
// IMPORTS edges and bindings expected of them.
#pragma once

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "model/repo_graph.h"

namespace tarnwick::fixtures {

struct ImportCase {
    std::string label;
    std::vector<std::string> modules;
    std::vector<std::string> members;
    std::vector<ImportStmt> imports;
    std::vector<std::string> edge_targets;                       // in order
    std::vector<std::pair<std::string, std::string>> bindings;   // local -> target
};

using Linker = RepoGraph (*)(RepoId, std::vector<FileParse>);

inline void check_import_case(Linker linker, const ImportCase& c) {
    SCOPED_TRACE(c.label);
    Group group;
    for (const auto& m : c.modules) group.file(m);
    for (const auto& m : c.members) group.member(m);
    group.parses.at(0).imports = c.imports;
    const RepoGraph graph = linker(kRepo, group.parses);

    std::vector<Edge> expected_edges;
    NameIndex expected_bindings;
    if (!c.imports.empty() && group.ids.contains(c.imports.front().from_module)) {
        const NodeId importer = group.id(c.imports.front().from_module);
        for (const auto& target : c.edge_targets)
            expected_edges.push_back(strong(importer, group.id(target), edge_category::IMPORTS));
        for (const auto& [local, target] : c.bindings) expected_bindings[local] = group.id(target);
        if (!expected_bindings.empty()) {
            ASSERT_EQ(graph.imported_names.size(), 1u);
            EXPECT_EQ(graph.imported_names.at(importer), expected_bindings);
        }
    }
    EXPECT_EQ(graph.edges, expected_edges);
    if (expected_bindings.empty()) {
        EXPECT_TRUE(graph.imported_names.empty());
    }
    EXPECT_FALSE(has_unlinked_calls(graph.unresolved_calls));
}

}  // namespace tarnwick::fixtures
