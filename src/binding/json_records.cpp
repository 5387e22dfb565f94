/*
 * Writes node and edge records as compact JSON text, each call appending to one output string.
 * nodes_json and file_nodes_json share append_node_head, which looks up each node's kind, name and
 * qualified name in its graph's nav maps. nodes_json also adds the location keys through
 * append_location. edges_json writes every graph's edges, then the merged cross edges. No
 * whitespace is written between elements.
 */
#include "binding/json_records.h"

#include <cstdint>

#include "model/position.h"
#include "text/json_text.h"

namespace tarnwick {
namespace {

// Returns a pointer to the mapped value, or null when the id has no entry, so a missing entry
// becomes a default in the output rather than an error.
template <class Map>
const auto* find_value(const Map& map, NodeId id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

// {"id":..,"kind":..,"name":"..","qname":"..","confidence":".." without the
// closing brace.
void append_node_head(std::string& out, const Node& node, const CodeNav& nav) {
    const NodeKind* kind = find_value(nav.kinds, node.id);
    const std::string* name = find_value(nav.names, node.id);
    const std::string* qname = find_value(nav.qnames, node.id);
    out += "{\"id\":";
    out += std::to_string(node.id);
    out += ",\"kind\":";
    // A node with no kind entry is written as kind 0.
    out += std::to_string(kind != nullptr ? *kind : 0);
    out += ",\"name\":\"";
    if (name != nullptr) append_json_escaped(out, *name);
    out += "\",\"qname\":\"";
    if (qname != nullptr) append_json_escaped(out, *qname);
    out += "\",\"confidence\":\"";
    out += confidence_name(node.confidence);
    out += '"';
}

void append_location(std::string& out, const Node& node) {
    const auto location = node_position(node.cells);
    if (!location) {
        // All three keys are still written, as null, so every record has the same keys.
        out += ",\"path\":null,\"start_line\":null,\"end_line\":null";
        return;
    }
    out += ",\"path\":\"";
    append_json_escaped(out, location->file);
    out += "\",\"start_line\":";
    // Stored lines are 0-based; adding 1 gives the 1-based output, so a stored start line of 0 is
    // written as 1.
    out += std::to_string(static_cast<std::uint32_t>(location->start_line + 1u));
    out += ",\"end_line\":";
    out += std::to_string(static_cast<std::uint32_t>(location->end_line + 1u));
}

void append_edge(std::string& out, const Edge& edge) {
    out += "{\"from\":";
    out += std::to_string(edge.from);
    out += ",\"to\":";
    out += std::to_string(edge.to);
    out += ",\"category\":";
    out += std::to_string(edge.category);
    out += '}';
}

}  // namespace

std::string nodes_json(const MergedGraph& merged) {
    std::string out = "[";
    for (const RepoGraph& graph : merged.graphs) {
        for (const Node& node : graph.nodes) {
            // The output holds only "[" until the first record, so a comma goes before every
            // record except the first.
            if (out.size() > 1) out += ',';
            append_node_head(out, node, graph.nav);
            append_location(out, node);
            out += '}';
        }
    }
    out += ']';
    return out;
}

std::string edges_json(const MergedGraph& merged) {
    std::string out = "[";
    const auto append = [&](const Edge& edge) {
        if (out.size() > 1) out += ',';
        append_edge(out, edge);
    };
    for (const RepoGraph& graph : merged.graphs) {
        for (const Edge& edge : graph.edges) append(edge);
    }
    // Cross edges come after every graph's own edges.
    for (const Edge& edge : merged.cross_edges) append(edge);
    out += ']';
    return out;
}

std::string file_nodes_json(const FileParse& parse) {
    std::string out = "[";
    for (const Node& node : parse.nodes) {
        if (out.size() > 1) out += ',';
        append_node_head(out, node, parse.nav);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace tarnwick
