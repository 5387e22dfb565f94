#include "parsers/code/module_only.h"

#include "parsers/code/syntax_tree.h"

namespace tarnwick {

FileParse module_only_parse(std::string_view module_path, RepoId repo) {
    FileParse parse;
    const NodeId id = code_node_id(repo, node_kind::MODULE, module_path);
    parse.nodes.push_back(Node{id, repo, Confidence::Strong, {}});
    add_node(parse.nav, id, last_qname_segment(module_path), module_path, node_kind::MODULE,
             std::nullopt);
    return parse;
}

}  // namespace tarnwick
