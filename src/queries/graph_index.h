// Read-only indexes over one merged graph, built once in O(nodes + edges) so
// that every query walks adjacency lists instead of rescanning all edges per
// visited node. A merged graph never changes after it is built, so an index
// stays valid for the graph's whole life. Every list keeps the graph-wide edge
// order (each repository graph's edges in graph order, then the cross edges),
// which is what the queries' first-discovery rules depend on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/repo_graph.h"

namespace tarnwick {

// Dense numbering of every id that appears anywhere in the graph (node lists,
// nav maps, edge ends).
using Dense = std::uint32_t;
inline constexpr Dense no_dense = 0xFFFFFFFFu;

// NodeId -> Dense, open addressing with linear probing, kept at most half full.
struct DenseIdMap {
    struct Slot {
        NodeId key = 0;
        Dense value = no_dense;  // no_dense marks an empty slot
    };
    std::vector<Slot> slots;
    std::uint64_t mask = 0;
};

// One edge seen from one of its ends: the vertex at the other end (for the
// incident lists of a self-loop, the vertex itself) and the edge's category.
struct AdjacentEdge {
    Dense other;
    EdgeCategory category;
};

// Compressed adjacency: the edges of vertex v are
// entries[offsets[v] .. offsets[v + 1]), in graph-wide edge order.
struct Adjacency {
    std::vector<std::uint32_t> offsets;
    std::vector<AdjacentEdge> entries;
};

struct GraphIndex {
    DenseIdMap dense;
    std::vector<NodeId> ids;  // Dense -> NodeId

    // The graph-wide edge list in its fixed order, as dense ends.
    std::vector<Dense> edge_from;
    std::vector<Dense> edge_to;
    std::vector<EdgeCategory> edge_category;
    std::vector<bool> edge_is_flow;

    // Over flow-category edges only: out (from == v, other = to), in
    // (to == v, other = from) and incident (either end, a self-loop listed
    // once).
    Adjacency flow_out;
    Adjacency flow_in;
    Adjacency flow_incident;

    std::vector<std::uint64_t> degree;  // edges touching v, a self-loop once

    // Location of v, all members in one record: read from the first graph
    // whose qnames map holds v, and the POSITION cells of the first node of
    // that graph's node list with v's id. The texts are copied into one arena,
    // so an index never points into the graph it was built from.
    struct TextSpan {
        std::uint64_t begin = 0;
        std::uint32_t size = 0;
    };
    struct Located {
        TextSpan name;
        TextSpan qname;  // the text "(unknown:{id})" when no graph names v
        TextSpan file;
        std::int64_t line = 0;
        NodeKind kind = 0;
        bool named = false;
        bool has_name = false;
        bool has_kind = false;
        bool has_file = false;
        bool has_line = false;
    };
    std::vector<Located> located;
    std::string text_arena;
    // The last graph whose node list holds v (a node's repository).
    std::vector<std::int32_t> last_holding_graph;  // -1: none

    // Activation vertices: distinct node-list ids ordered by the position of
    // their last occurrence in the graph-wide node list.
    std::vector<Dense> activation_vertices;
    std::vector<std::uint32_t> activation_position;  // Dense -> position or no_dense
};

GraphIndex build_graph_index(const MergedGraph& graph);

std::optional<Dense> find_dense(const GraphIndex& index, NodeId id);


// The edges of v in a compressed list.
struct EdgeRange {
    const AdjacentEdge* first;
    const AdjacentEdge* last;
    const AdjacentEdge* begin() const { return first; }
    const AdjacentEdge* end() const { return last; }
};
EdgeRange flow_out_edges(const GraphIndex& index, Dense v);
EdgeRange flow_in_edges(const GraphIndex& index, Dense v);
EdgeRange flow_incident_edges(const GraphIndex& index, Dense v);

// Visits every edge of the graph in the fixed graph-wide order.
template <class F>
void for_each_edge(const MergedGraph& graph, F&& visit) {
    for (const RepoGraph& g : graph.graphs)
        for (const Edge& e : g.edges) visit(e);
    for (const Edge& e : graph.cross_edges) visit(e);
}

}  // namespace tarnwick
