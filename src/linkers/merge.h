// Folding the per-file results of one language group into one repository
// graph, and the scope indexes every linker starts from.
#pragma once

#include <cstddef>
#include <future>
#include <vector>

#include "model/repo_graph.h"

namespace tarnwick {

// One file's calls: those its parse held as Calls (a parse taken from the
// cache), then those it held packed (a fresh parse).
struct FileCalls {
    std::vector<Call> calls;
    UnlinkedCalls packed;
    bool operator==(const FileCalls&) const = default;
};

struct MergeResult {
    RepoGraph graph;
    std::vector<ImportStmt> imports;
    // Each file's calls in a list of its own, files with none left out: the
    // call pass links them where they lie, so they are never all copied into
    // one more list beside the files' own.
    std::vector<FileCalls> calls;
    std::vector<UnresolvedRef> refs;
    // The nodes that extend a type declared elsewhere, in file order.
    std::vector<NodeId> type_extensions;
};

// Nodes with an id seen before fold their cells into the first copy; edges,
// nav entries and side lists are concatenated in parse order.
MergeResult merge_file_parses(std::vector<FileParse> parses, RepoId repo);

// Fills module_index, module_members and class_methods from graph.nav.
void build_scope_indexes(RepoGraph& graph);

// How to launch a part of the linking of a graph with this many nodes that
// can run beside the rest: on a thread of its own for a large graph (or, when
// the system cannot start one, where its answer is asked for), else where its
// answer is asked for, as starting a thread costs more than a small part.
std::launch side_work_launch(std::size_t nodes);

}  // namespace tarnwick
