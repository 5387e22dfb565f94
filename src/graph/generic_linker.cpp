#include "graph/generic_linker.h"

#include "graph/merge.h"

namespace tarnwick {

// Merge only until the import, call and reference passes land.
Tarnwick link_generic(RepoId repo, std::vector<FileParse> parses) {
    MergeResult merged = merge_file_parses(std::move(parses), repo);
    build_scope_indexes(merged.graph);
    return std::move(merged.graph);
}

}  // namespace tarnwick
