#include "model/parse_records.h"

namespace tarnwick {

CodeNav code_nav_new() { return CodeNav{}; }

void add_node(CodeNav& nav, NodeId id, std::string_view name, std::string_view qname,
              NodeKind kind, std::optional<NodeId> parent) {
    nav.names[id] = std::string(name);
    nav.qnames[id] = std::string(qname);
    nav.kinds[id] = kind;
    if (parent) {
        nav.parents[id] = *parent;
        nav.children[*parent].push_back(id);
    }
}

std::string parse_error_text(const ParseError& error) {
    if (error.kind == ParseError::Kind::NoTree) return "tree-sitter parse produced no tree";
    if (error.kind == ParseError::Kind::OverBudget) return error.message;
    return "tree-sitter language init failed: " + error.message;
}

}  // namespace tarnwick
