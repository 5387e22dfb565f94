#include "graph/go_ruby_linkers.h"

#include "graph/merge.h"

namespace tarnwick {

// Merge only until the import, call and reference passes land.
Tarnwick link_go(RepoId repo, std::vector<FileParse> parses) {
    MergeResult merged = merge_file_parses(std::move(parses), repo);
    build_scope_indexes(merged.graph);
    return std::move(merged.graph);
}

// Merge only until the import, call and reference passes land.
Tarnwick link_ruby(RepoId repo, std::vector<FileParse> parses) {
    MergeResult merged = merge_file_parses(std::move(parses), repo);
    build_scope_indexes(merged.graph);
    return std::move(merged.graph);
}

}  // namespace tarnwick
