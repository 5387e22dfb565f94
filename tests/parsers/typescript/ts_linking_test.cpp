// The parser's output as the TypeScript-family linker consumes it: imports,
// calls and injection references of one file reach the other file's nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linkers/typescript_linkers.h"
#include "parsers/code/typescript/typescript_parser.h"

namespace tarnwick {
namespace {

// Repo id shared by both parses and the linker; node ids are derived from it, so the expected ids
// below must be built with the same value.
constexpr RepoId repo = 9;

// Parses one file for this repo. A failed parse records a test failure and yields an empty
// FileParse, so the edge checks later fail instead of crashing.
FileParse parse(std::string_view source, std::string_view path, std::string_view module) {
    auto result = parse_typescript(SharedText(source), path, module, repo);
    EXPECT_TRUE(result.ok());
    return result.ok() ? std::move(result).value() : FileParse{};
}

// True when the linked graph holds an edge with exactly this source, target and category; the
// edge's confidence is not compared.
bool has_edge(const RepoGraph& graph, NodeId from, NodeId to, EdgeCategory category) {
    return std::any_of(graph.edges.begin(), graph.edges.end(), [&](const Edge& edge) {
        return edge.from == from && edge.to == to && edge.category == category;
    });
}

TEST(TypescriptLinking, ImportsCallsAndInjectionsReachTheOtherFile) {
    std::vector<FileParse> parses;
    parses.push_back(parse(
        "export function listUsers() {}\n"
        "export class UserStore {}\n",
        "src/server.ts", "src::server"));
    // The client imports the server once as './server' and once as './server.ts' under the alias
    // Store, so the INJECTS edge checked below can only be found by following Store back to
    // UserStore.
    parses.push_back(parse(
        "import { listUsers } from './server';\n"
        "import { UserStore as Store } from './server.ts';\n"
        "export function loadUsers() { listUsers(); }\n"
        "@Injectable()\n"
        "export class Page { constructor(private store: Store) {} }\n",
        "src/client.ts", "src::client"));
    // The edges checked below cross from one file to the other, so they come from the linker and
    // not from either parse alone.
    const RepoGraph graph = link_typescript_family(repo, std::move(parses));

    // Ids are rebuilt from repo, kind and qualified name, the same inputs the parser used, so they
    // match the graph's nodes without a lookup.
    const NodeId client = code_node_id(repo, node_kind::MODULE, "src::client");
    const NodeId server = code_node_id(repo, node_kind::MODULE, "src::server");
    EXPECT_TRUE(has_edge(graph, client, server, edge_category::IMPORTS));
    EXPECT_TRUE(has_edge(graph, code_node_id(repo, node_kind::FUNCTION, "src::client::loadUsers"),
                         code_node_id(repo, node_kind::FUNCTION, "src::server::listUsers"),
                         edge_category::CALLS));
    EXPECT_TRUE(has_edge(graph, code_node_id(repo, node_kind::CLASS, "src::client::Page"),
                         code_node_id(repo, node_kind::CLASS, "src::server::UserStore"),
                         edge_category::INJECTS));
}

}  // namespace
}  // namespace tarnwick
