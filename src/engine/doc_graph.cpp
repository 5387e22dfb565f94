#include "engine/doc_graph.h"

namespace tarnwick {

std::optional<Tarnwick> build_documentation_graph(std::vector<MarkdownFile> markdown,
                                                  const std::string& repo_path, RepoId repo) {
    (void)markdown;
    (void)repo_path;
    (void)repo;
    return std::nullopt;
}

}  // namespace tarnwick
