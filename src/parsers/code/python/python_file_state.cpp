/*
 * Two helpers that add to a Python parse's working state: one stores a node and its navigation
 * entry, the other records a bare-name unresolved reference tagged with the file's module id.
 */
#include "parsers/code/python/python_file_state.h"

namespace tarnwick {

void push_python_node(PythonFileState& state, Node node, std::string_view name,
                      std::string_view qname, NodeKind kind, std::optional<NodeId> parent) {
    // The id is read first because node is moved into the vector next.
    const NodeId id = node.id;
    state.nodes.push_back(std::move(node));
    add_node(state.nav, id, name, qname, kind, parent);
}

void push_bare_ref(PythonFileState& state, const PythonFile& file, NodeId from,
                   std::string_view name, EdgeCategory category) {
    state.unresolved.push_back(
        UnresolvedRef{from, file.module_id, BareCall{std::string(name)}, category});
}

}  // namespace tarnwick
