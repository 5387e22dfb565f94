#include "graph/typescript_linkers.h"

#include "graph/merge.h"

namespace tarnwick {

// Merge only until the import, call and reference passes land.
Tarnwick link_typescript_family(RepoId repo, std::vector<FileParse> parses) {
    MergeResult merged = merge_file_parses(std::move(parses), repo);
    build_scope_indexes(merged.graph);
    return std::move(merged.graph);
}

// Merge only until the import, call and reference passes land.
Tarnwick link_by_file_path(RepoId repo, std::vector<FileParse> parses) {
    MergeResult merged = merge_file_parses(std::move(parses), repo);
    build_scope_indexes(merged.graph);
    return std::move(merged.graph);
}

}  // namespace tarnwick
