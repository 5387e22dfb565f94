/*
 * Builds a dense index over one build's merged graphs: every id gets a small number through an
 * open-addressing hash map, edges become parallel arrays, and flow edges become compressed
 * adjacency lists out, in and both ways. build_graph_index numbers node ids, nav ids, then edge
 * ends, and only then builds the lists, degrees, per-vertex locations and the activation order.
 * Texts live in one arena and are referred to by offset spans.
 */
#include "graph/graph_index.h"

#include <array>

#include "code-domain/position.h"

namespace tarnwick {
namespace {

// Only the low bits survive the mask, so every input bit is spread into them; otherwise
// consecutive small ids would fill consecutive slots.
std::uint64_t mix(NodeId id) {
    // splitmix64 finaliser: ids are hashes already, but tests use small ids.
    std::uint64_t z = id + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Capacity is the smallest power of two from 16 that reaches twice expected, so a mask replaces a
// modulo and the table stays at most half full: expected 20 gives 64 slots, mask 63. Resetting
// drops all entries, so callers must re-place them.
void reserve_map(DenseIdMap& map, std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    map.slots.assign(capacity, {});
    map.mask = capacity - 1;
}

// Linear probe with no duplicate check, used only to re-place the already distinct ids after a
// rebuild.
void place(DenseIdMap& map, NodeId id, Dense d) {
    std::uint64_t slot = mix(id) & map.mask;
    while (map.slots[slot].value != no_dense) slot = (slot + 1) & map.mask;
    map.slots[slot] = {id, d};
}

// Returns the dense number of id, numbering it when new.
Dense intern(GraphIndex& index, NodeId id) {
    DenseIdMap& map = index.dense;
    std::uint64_t slot = mix(id) & map.mask;
    while (map.slots[slot].value != no_dense) {
        if (map.slots[slot].key == id) return map.slots[slot].value;
        slot = (slot + 1) & map.mask;
    }
    const Dense d = static_cast<Dense>(index.ids.size());
    map.slots[slot] = {id, d};
    index.ids.push_back(id);
    // Rebuilding keeps the table at most half full, so each probe loop meets an empty slot and
    // stops. With 16 slots the ninth id gives 18 > 16, and all ids move to 64 slots.
    if (index.ids.size() * 2 > map.slots.size()) {
        reserve_map(map, index.ids.size() * 2);
        for (Dense k = 0; k < index.ids.size(); ++k) place(map, index.ids[k], k);
    }
    return d;
}

// Most ids are node ids: start there and grow when edges or nav maps name more.
std::size_t expected_ids(const MergedGraph& graph) {
    std::size_t n = 0;
    for (const Tarnwick& g : graph.graphs) n += g.nodes.size();
    return n;
}

// Builds a compressed list from (vertex, other end) pairs produced in
// ascending edge order; a counting sort keeps that order within each vertex.
template <class Select>
Adjacency build_adjacency(const GraphIndex& index, std::size_t vertices, Select&& select) {
    const std::size_t edge_count = index.edge_from.size();
    Adjacency adj;
    // Counts land one place ahead, then running sums make offsets[v] the start of v's run: counts
    // 2, 0, 1 give offsets 0, 2, 2, 3.
    adj.offsets.assign(vertices + 1, 0);
    for (std::uint32_t e = 0; e < edge_count; ++e)
        select(e, [&](Dense v, Dense) { ++adj.offsets[v + 1]; });
    for (std::size_t v = 0; v < vertices; ++v) adj.offsets[v + 1] += adj.offsets[v];
    adj.entries.resize(adj.offsets[vertices]);
    // select runs twice per edge and must make the same put calls both times, or the counts and
    // the writes disagree.
    std::vector<std::uint32_t> fill(adj.offsets.begin(), adj.offsets.end() - 1);
    for (std::uint32_t e = 0; e < edge_count; ++e)
        select(e, [&](Dense v, Dense other) { adj.entries[fill[v]++] = {other, index.edge_category[e]}; });
    return adj;
}

// Categories of 64 or more are never flow; the edge pass checks the same bound before indexing.
std::array<bool, 64> flow_table() {
    std::array<bool, 64> table{};
    for (EdgeCategory c : flow_edge_categories())
        if (c < table.size()) table[c] = true;
    return table;
}

// Offsets rather than pointers, so spans stay valid while later appends move the arena's buffer.
GraphIndex::TextSpan keep_text(GraphIndex& index, std::string_view text) {
    const GraphIndex::TextSpan span{index.text_arena.size(), static_cast<std::uint32_t>(text.size())};
    index.text_arena += text;
    return span;
}

// The file and the stored start row of the node's position (one rule for
// every reader, see code-domain/position.h).
void read_located_position(const Node& node, GraphIndex& index, GraphIndex::Located& out) {
    const auto members = node_position_members(node.cells);
    if (!members) return;
    out.has_file = members->file.has_value();
    if (out.has_file) out.file = keep_text(index, *members->file);
    out.has_line = members->start_line.has_value();
    // A missing start line is stored as 0; only has_line tells it apart from a real row 0.
    out.line = members->start_line.value_or(0);
}

}  // namespace

// Same probe as intern, without inserting; an unreserved map gives none at once.
std::optional<Dense> find_dense(const GraphIndex& index, NodeId id) {
    const DenseIdMap& map = index.dense;
    if (map.slots.empty()) return std::nullopt;
    std::uint64_t slot = mix(id) & map.mask;
    while (map.slots[slot].value != no_dense) {
        if (map.slots[slot].key == id) return map.slots[slot].value;
        slot = (slot + 1) & map.mask;
    }
    return std::nullopt;
}

GraphIndex build_graph_index(const MergedGraph& graph) {
    GraphIndex index;
    reserve_map(index.dense, expected_ids(graph));

    // Number node-list ids first, then nav entries, then edge ends.
    for (const Tarnwick& g : graph.graphs)
        for (const Node& n : g.nodes) intern(index, n.id);
    // An id already numbered, as a node or in an earlier graph, keeps its number, so each id has
    // one number across all graphs.
    for (const Tarnwick& g : graph.graphs) {
        for (const auto& entry : g.nav.qnames) intern(index, entry.first);
        for (const auto& entry : g.nav.names) intern(index, entry.first);
        for (const auto& entry : g.nav.kinds) intern(index, entry.first);
    }
    // The degree pass indexes the edge arrays up to this total of cross and per-graph edges.
    std::size_t edge_count = graph.cross_edges.size();
    for (const Tarnwick& g : graph.graphs) edge_count += g.edges.size();
    index.edge_from.reserve(edge_count);
    index.edge_to.reserve(edge_count);
    index.edge_category.reserve(edge_count);
    index.edge_is_flow.reserve(edge_count);
    const auto flow = flow_table();
    // Ends that are neither nodes nor nav entries are numbered here; the four arrays stay parallel
    // by edge number, as build_adjacency expects.
    for_each_edge(graph, [&](const Edge& e) {
        index.edge_from.push_back(intern(index, e.from));
        index.edge_to.push_back(intern(index, e.to));
        index.edge_category.push_back(e.category);
        index.edge_is_flow.push_back(e.category < flow.size() && flow[e.category]);
    });
    const std::size_t vertices = index.ids.size();

    index.flow_out = build_adjacency(index, vertices, [&](std::uint32_t e, auto&& put) {
        if (index.edge_is_flow[e]) put(index.edge_from[e], index.edge_to[e]);
    });
    index.flow_in = build_adjacency(index, vertices, [&](std::uint32_t e, auto&& put) {
        if (index.edge_is_flow[e]) put(index.edge_to[e], index.edge_from[e]);
    });
    // A self-loop is listed once: edge 3 to 5 puts 5 under 3 and 3 under 5, but 3 to 3 puts 3
    // under 3 only.
    index.flow_incident = build_adjacency(index, vertices, [&](std::uint32_t e, auto&& put) {
        if (!index.edge_is_flow[e]) return;
        const Dense from = index.edge_from[e], to = index.edge_to[e];
        put(from, to);
        if (to != from) put(to, from);
    });

    // Every edge, flow or not, counts once at each distinct end.
    index.degree.assign(vertices, 0);
    for (std::size_t e = 0; e < edge_count; ++e) {
        ++index.degree[index.edge_from[e]];
        if (index.edge_to[e] != index.edge_from[e]) ++index.degree[index.edge_to[e]];
    }

    // Location: the first graph whose qnames map holds v, and the first node
    // of that graph's node list with v's id.
    std::vector<std::int32_t> qname_graph(vertices, -1);
    std::vector<std::int32_t> node_in_qname_graph(vertices, -1);
    index.located.assign(vertices, {});
    index.last_holding_graph.assign(vertices, -1);
    for (std::size_t gi = 0; gi < graph.graphs.size(); ++gi) {
        const auto graph_no = static_cast<std::int32_t>(gi);
        // The first graph whose qnames holds a vertex owns its location; later graphs are skipped.
        // Every qnames key was numbered above, so the lookup finds it.
        for (const auto& entry : graph.graphs[gi].nav.qnames) {
            const Dense d = *find_dense(index, entry.first);
            if (qname_graph[d] != -1) continue;
            qname_graph[d] = graph_no;
            index.located[d].qname = keep_text(index, entry.second);
            index.located[d].named = true;
        }
    }
    // Unnamed vertices get a placeholder from the decimal id: id 42 gives "(unknown:42)".
    for (Dense d = 0; d < vertices; ++d)
        if (!index.located[d].named)
            index.located[d].qname = keep_text(index, "(unknown:" + std::to_string(index.ids[d]) + ")");
    for (std::size_t gi = 0; gi < graph.graphs.size(); ++gi) {
        const auto graph_no = static_cast<std::int32_t>(gi);
        for (const auto& entry : graph.graphs[gi].nav.names) {
            const Dense d = *find_dense(index, entry.first);
            // Name and kind come only from the qname's graph; a vertex with no qname (qname_graph
            // -1) gets neither.
            if (qname_graph[d] != graph_no) continue;
            index.located[d].name = keep_text(index, entry.second);
            index.located[d].has_name = true;
        }
        for (const auto& entry : graph.graphs[gi].nav.kinds) {
            const Dense d = *find_dense(index, entry.first);
            if (qname_graph[d] != graph_no) continue;
            index.located[d].kind = entry.second;
            index.located[d].has_kind = true;
        }
    }
    // position counts nodes across all lists in graph order; later writes win, so both arrays end
    // at each id's last occurrence.
    std::vector<std::uint32_t> last_position(vertices, no_dense);
    std::uint32_t position = 0;
    for (std::size_t gi = 0; gi < graph.graphs.size(); ++gi) {
        const auto graph_no = static_cast<std::int32_t>(gi);
        const auto& nodes = graph.graphs[gi].nodes;
        for (std::size_t ni = 0; ni < nodes.size(); ++ni, ++position) {
            const Dense d = *find_dense(index, nodes[ni].id);
            if (qname_graph[d] == graph_no && node_in_qname_graph[d] == -1)
                node_in_qname_graph[d] = static_cast<std::int32_t>(ni);
            index.last_holding_graph[d] = graph_no;
            last_position[d] = position;
        }
    }
    for (Dense d = 0; d < vertices; ++d) {
        if (node_in_qname_graph[d] < 0) continue;
        const Tarnwick& g = graph.graphs[static_cast<std::size_t>(qname_graph[d])];
        read_located_position(g.nodes[static_cast<std::size_t>(node_in_qname_graph[d])], index,
                              index.located[d]);
    }

    // Each id held by a node list gets a slot in order of its last occurrence; the others keep
    // no_dense. Graph 0 listing A, B and graph 1 listing A put A last at 2 and B at 1, giving B,
    // A.
    index.activation_position.assign(vertices, no_dense);
    position = 0;
    for (const Tarnwick& g : graph.graphs) {
        for (const Node& n : g.nodes) {
            const Dense d = *find_dense(index, n.id);
            if (last_position[d] == position) {
                index.activation_position[d] = static_cast<std::uint32_t>(index.activation_vertices.size());
                index.activation_vertices.push_back(d);
            }
            ++position;
        }
    }
    return index;
}

// v's entries in ascending edge order; v must be below the vertex count, as offsets has one entry
// more.
EdgeRange flow_out_edges(const GraphIndex& index, Dense v) {
    const auto* base = index.flow_out.entries.data();
    return {base + index.flow_out.offsets[v], base + index.flow_out.offsets[v + 1]};
}
EdgeRange flow_in_edges(const GraphIndex& index, Dense v) {
    const auto* base = index.flow_in.entries.data();
    return {base + index.flow_in.offsets[v], base + index.flow_in.offsets[v + 1]};
}
EdgeRange flow_incident_edges(const GraphIndex& index, Dense v) {
    const auto* base = index.flow_incident.entries.data();
    return {base + index.flow_incident.offsets[v], base + index.flow_incident.offsets[v + 1]};
}

}  // namespace tarnwick
