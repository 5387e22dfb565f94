#include "parsers/code/module_only.h"

namespace tarnwick {

FileParse module_only_parse(std::string_view module_path, RepoId repo) {
    FileParse parse;
    const NodeId id = code_node_id(repo, node_kind::MODULE, module_path);
    parse.nodes.push_back(Node{id, repo, Confidence::Strong, {}});
    const auto last = module_path.rfind("::");
    const std::string_view name =
        last == std::string_view::npos ? module_path : module_path.substr(last + 2);
    add_node(parse.nav, id, name, module_path, node_kind::MODULE, std::nullopt);
    return parse;
}

}  // namespace tarnwick
