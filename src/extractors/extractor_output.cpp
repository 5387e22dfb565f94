#include "extractors/extractor_output.h"

#include <utility>

namespace tarnwick {

OutputBuilder start_output(NodeId module_id, RepoId repo, Confidence confidence) {
    OutputBuilder builder;
    builder.output.nav = code_nav_new();
    builder.module_id = module_id;
    builder.repo = repo;
    builder.confidence = confidence;
    return builder;
}

bool claim_key(OutputBuilder& builder, std::string_view key) {
    return builder.seen_keys.emplace(key).second;
}

NodeId push_node_with(OutputBuilder& builder, NodeKind kind, std::string_view name, std::string_view qname,
                      Confidence confidence, std::optional<NodeId> parent, std::vector<Cell> cells) {
    const NodeId id = code_node_id(builder.repo, kind, qname);
    builder.output.nodes.push_back(Node{id, builder.repo, confidence, std::move(cells)});
    add_node(builder.output.nav, id, name, qname, kind, parent);
    return id;
}

NodeId push_node(OutputBuilder& builder, NodeKind kind, std::string_view name, std::string_view qname,
                 std::vector<Cell> cells) {
    return push_node_with(builder, kind, name, qname, builder.confidence, builder.module_id, std::move(cells));
}

void push_module_edge(OutputBuilder& builder, NodeId to, EdgeCategory category) {
    builder.output.edges.push_back(Edge{builder.module_id, to, category, builder.confidence});
}

std::optional<NodeId> add_finding(OutputBuilder& builder, std::string_view key, NodeKind kind,
                                  std::string_view prefix, std::string_view name) {
    if (!claim_key(builder, key)) return std::nullopt;
    std::string qname;
    qname.reserve(prefix.size() + name.size());
    qname.append(prefix).append(name);
    return push_node(builder, kind, name, qname);
}

ExtractorOutput finish_output(OutputBuilder&& builder) { return std::move(builder.output); }

}  // namespace tarnwick
