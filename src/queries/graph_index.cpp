#include "queries/graph_index.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "model/position.h"

namespace tarnwick {
namespace {

std::uint64_t mix(NodeId id) {
    // splitmix64 finaliser: ids are hashes already, but tests use small ids.
    std::uint64_t z = id + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void reserve_map(DenseIdMap& map, std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    map.slots.assign(capacity, {});
    map.mask = capacity - 1;
}

void place(DenseIdMap& map, NodeId id, Dense d) {
    std::uint64_t slot = mix(id) & map.mask;
    while (map.slots[slot].value != no_dense) slot = (slot + 1) & map.mask;
    map.slots[slot] = {id, d};
}

// What the build keeps per vertex while it runs; the index keeps only some.
struct Build {
    GraphIndex index;
    std::vector<std::int32_t> qname_graph;          // first graph whose qnames map holds v
    std::vector<std::int32_t> node_in_qname_graph;  // first node of that graph with v's id
    std::vector<std::uint32_t> last_position;       // last place in the graph-wide node list
    std::vector<Dense> node_dense;                  // graph-wide node list position -> Dense
};

// Numbers id when new (every per-vertex array grows with it); `hash` is mix(id).
Dense intern(Build& build, NodeId id, std::uint64_t hash) {
    GraphIndex& index = build.index;
    DenseIdMap& map = index.dense;
    std::uint64_t slot = hash & map.mask;
    while (map.slots[slot].value != no_dense) {
        if (map.slots[slot].key == id) return map.slots[slot].value;
        slot = (slot + 1) & map.mask;
    }
    const Dense d = static_cast<Dense>(index.ids.size());
    map.slots[slot] = {id, d};
    index.ids.push_back(id);
    index.located.emplace_back();
    index.last_holding_graph.push_back(-1);
    build.qname_graph.push_back(-1);
    build.node_in_qname_graph.push_back(-1);
    build.last_position.push_back(no_dense);
    if (index.ids.size() * 2 > map.slots.size()) {
        reserve_map(map, index.ids.size() * 2);
        for (Dense k = 0; k < index.ids.size(); ++k) place(map, index.ids[k], k);
    }
    return d;
}

// Numbers the ids of a sequence in its order, handing each item and its dense
// number to `visit`. The table and the per-vertex arrays are far larger than
// the caches, so a batch of ids is looked up together: their slots are
// fetched while the batch is hashed, and their vertices' records while it is
// numbered.
template <class Range, class IdOf, class Visit>
void intern_each(Build& build, const Range& items, IdOf&& id_of, Visit&& visit) {
    constexpr std::size_t batch_size = 16;
    std::array<const typename Range::value_type*, batch_size> batch;
    std::array<std::uint64_t, batch_size> hashes;
    std::array<Dense, batch_size> numbers;
    auto it = items.begin();
    const auto end = items.end();
    while (it != end) {
        std::size_t count = 0;
        for (; count < batch_size && it != end; ++count, ++it) {
            batch[count] = &*it;
            hashes[count] = mix(id_of(*it));
            __builtin_prefetch(&build.index.dense.slots[hashes[count] & build.index.dense.mask]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            numbers[k] = intern(build, id_of(*batch[k]), hashes[k]);
            __builtin_prefetch(&build.index.located[numbers[k]]);
            __builtin_prefetch(&build.qname_graph[numbers[k]]);
        }
        for (std::size_t k = 0; k < count; ++k) visit(*batch[k], numbers[k]);
    }
}

std::array<bool, 64> flow_table() {
    std::array<bool, 64> table{};
    for (EdgeCategory c : flow_edge_categories())
        if (c < table.size()) table[c] = true;
    return table;
}

GraphIndex::TextSpan keep_text(GraphIndex& index, std::string_view text) {
    const GraphIndex::TextSpan span{index.text_arena.size(), static_cast<std::uint32_t>(text.size())};
    index.text_arena += text;
    return span;
}

std::size_t node_total(const MergedGraph& graph) {
    std::size_t n = 0;
    for (const RepoGraph& g : graph.graphs) n += g.nodes.size();
    return n;
}

std::size_t edge_total(const MergedGraph& graph) {
    std::size_t n = graph.cross_edges.size();
    for (const RepoGraph& g : graph.graphs) n += g.edges.size();
    return n;
}

// Most ids are node ids: every per-vertex array starts at their count and
// grows only when edges or nav maps name more.
void reserve_vertices(Build& build, std::size_t expected) {
    reserve_map(build.index.dense, expected);
    build.index.ids.reserve(expected);
    build.index.located.reserve(expected);
    build.index.last_holding_graph.reserve(expected);
    build.qname_graph.reserve(expected);
    build.node_in_qname_graph.reserve(expected);
    build.last_position.reserve(expected);
}

// Node-list ids first: the graph-wide list position of each, the last graph
// that holds it and its last position.
void number_node_lists(Build& build, const MergedGraph& graph) {
    build.node_dense.reserve(node_total(graph));
    for (std::size_t gi = 0; gi < graph.graphs.size(); ++gi) {
        const auto graph_no = static_cast<std::int32_t>(gi);
        intern_each(build, graph.graphs[gi].nodes, [](const Node& n) { return n.id; }, [&](const Node&, Dense d) {
            build.index.last_holding_graph[d] = graph_no;
            build.last_position[d] = static_cast<std::uint32_t>(build.node_dense.size());
            build.node_dense.push_back(d);
        });
    }
}

// Then nav entries, graph by graph: a vertex's qualified name comes from the
// first graph whose qnames map holds it, its name and kind from that graph
// only. A graph's own qnames are read before its names and kinds, and a
// later graph cannot change an earlier graph's claim, so one pass suffices.
void number_nav_maps(Build& build, const MergedGraph& graph) {
    GraphIndex& index = build.index;
    auto key = [](const auto& entry) { return entry.first; };
    for (std::size_t gi = 0; gi < graph.graphs.size(); ++gi) {
        const auto graph_no = static_cast<std::int32_t>(gi);
        const CodeNav& nav = graph.graphs[gi].nav;
        intern_each(build, nav.qnames, key, [&](const auto& entry, Dense d) {
            if (build.qname_graph[d] != -1) return;
            build.qname_graph[d] = graph_no;
            index.located[d].qname = keep_text(index, entry.second);
            index.located[d].named = true;
        });
        intern_each(build, nav.names, key, [&](const auto& entry, Dense d) {
            if (build.qname_graph[d] != graph_no) return;
            index.located[d].name = keep_text(index, entry.second);
            index.located[d].has_name = true;
        });
        intern_each(build, nav.kinds, key, [&](const auto& entry, Dense d) {
            if (build.qname_graph[d] != graph_no) return;
            index.located[d].kind = entry.second;
            index.located[d].has_kind = true;
        });
    }
}

// Then edge ends, in the graph-wide edge order, each edge's from before its to.
void number_edges(Build& build, const MergedGraph& graph) {
    GraphIndex& index = build.index;
    const std::size_t edge_count = edge_total(graph);
    index.edge_from.reserve(edge_count);
    index.edge_to.reserve(edge_count);
    index.edge_category.reserve(edge_count);
    index.edge_is_flow.reserve(edge_count);
    const auto flow = flow_table();
    constexpr std::size_t ahead = 8;
    std::array<std::uint64_t, 2 * ahead> hashes;
    auto add_edges = [&](const std::vector<Edge>& edges) {
        for (std::size_t first = 0; first < edges.size(); first += ahead) {
            const std::size_t count = std::min(ahead, edges.size() - first);
            for (std::size_t k = 0; k < count; ++k) {
                hashes[2 * k] = mix(edges[first + k].from);
                hashes[2 * k + 1] = mix(edges[first + k].to);
                __builtin_prefetch(&index.dense.slots[hashes[2 * k] & index.dense.mask]);
                __builtin_prefetch(&index.dense.slots[hashes[2 * k + 1] & index.dense.mask]);
            }
            for (std::size_t k = 0; k < count; ++k) {
                const Edge& e = edges[first + k];
                index.edge_from.push_back(intern(build, e.from, hashes[2 * k]));
                index.edge_to.push_back(intern(build, e.to, hashes[2 * k + 1]));
                index.edge_category.push_back(e.category);
                index.edge_is_flow.push_back(e.category < flow.size() && flow[e.category]);
            }
        }
    };
    for (const RepoGraph& g : graph.graphs) add_edges(g.edges);
    add_edges(graph.cross_edges);
}

// The flow adjacency lists and the degrees, counted in one pass over the
// edges and filled in a second; a counting sort keeps the edge order within
// each vertex's list.
void build_adjacency(GraphIndex& index) {
    const std::size_t vertices = index.ids.size();
    const std::size_t edge_count = index.edge_from.size();
    Adjacency* lists[] = {&index.flow_out, &index.flow_in, &index.flow_incident};
    for (Adjacency* adj : lists) adj->offsets.assign(vertices + 1, 0);
    index.degree.assign(vertices, 0);
    for (std::size_t e = 0; e < edge_count; ++e) {
        const Dense from = index.edge_from[e], to = index.edge_to[e];
        ++index.degree[from];
        if (to != from) ++index.degree[to];
        if (!index.edge_is_flow[e]) continue;
        ++index.flow_out.offsets[from + 1];
        ++index.flow_in.offsets[to + 1];
        ++index.flow_incident.offsets[from + 1];
        if (to != from) ++index.flow_incident.offsets[to + 1];
    }
    std::vector<std::uint32_t> fill[3];
    for (std::size_t k = 0; k < 3; ++k) {
        Adjacency& adj = *lists[k];
        for (std::size_t v = 0; v < vertices; ++v) adj.offsets[v + 1] += adj.offsets[v];
        adj.entries.resize(adj.offsets[vertices]);
        fill[k].assign(adj.offsets.begin(), adj.offsets.end() - 1);
    }
    for (std::size_t e = 0; e < edge_count; ++e) {
        if (!index.edge_is_flow[e]) continue;
        const Dense from = index.edge_from[e], to = index.edge_to[e];
        const EdgeCategory category = index.edge_category[e];
        index.flow_out.entries[fill[0][from]++] = {to, category};
        index.flow_in.entries[fill[1][to]++] = {from, category};
        index.flow_incident.entries[fill[2][from]++] = {to, category};
        if (to != from) index.flow_incident.entries[fill[2][to]++] = {from, category};
    }
}

// Vertices no graph names get the qualified name "(unknown:{id})".
void name_unknown_vertices(GraphIndex& index) {
    char digits[24];
    for (Dense d = 0; d < index.ids.size(); ++d) {
        GraphIndex::Located& at = index.located[d];
        if (at.named) continue;
        const auto written = std::to_chars(digits, digits + sizeof digits, index.ids[d]);
        at.qname = {index.text_arena.size(), 0};
        index.text_arena += "(unknown:";
        index.text_arena.append(digits, written.ptr);
        index.text_arena += ')';
        at.qname.size = static_cast<std::uint32_t>(index.text_arena.size() - at.qname.begin);
    }
}

// The file and the stored start row of each named vertex: the POSITION
// cells of the first node with its id in the graph that names it (one rule
// for every reader, see model/position.h). Nodes of one file usually
// follow each other, so a file text equal to the last one kept is shared.
void read_positions(Build& build, const MergedGraph& graph) {
    GraphIndex& index = build.index;
    std::size_t position = 0;
    for (std::size_t gi = 0; gi < graph.graphs.size(); ++gi) {
        const auto graph_no = static_cast<std::int32_t>(gi);
        const auto& nodes = graph.graphs[gi].nodes;
        for (std::size_t ni = 0; ni < nodes.size(); ++ni, ++position) {
            const Dense d = build.node_dense[position];
            if (build.qname_graph[d] == graph_no && build.node_in_qname_graph[d] == -1)
                build.node_in_qname_graph[d] = static_cast<std::int32_t>(ni);
        }
    }
    GraphIndex::TextSpan last_file{0, 0};
    bool kept_file = false;
    for (Dense d = 0; d < index.ids.size(); ++d) {
        if (build.node_in_qname_graph[d] < 0) continue;
        const RepoGraph& g = graph.graphs[static_cast<std::size_t>(build.qname_graph[d])];
        const Node& node = g.nodes[static_cast<std::size_t>(build.node_in_qname_graph[d])];
        const auto members = node_position_members(node.cells);
        if (!members) continue;
        GraphIndex::Located& at = index.located[d];
        at.has_file = members->file.has_value();
        if (at.has_file) {
            const std::string_view file = *members->file;
            const bool same = kept_file && std::string_view(index.text_arena).substr(last_file.begin, last_file.size) == file;
            if (!same) last_file = keep_text(index, file);
            kept_file = true;
            at.file = last_file;
        }
        at.has_line = members->start_line.has_value();
        at.line = members->start_line.value_or(0);
    }
}

// Activation vertices: distinct node-list ids in the order of their last
// occurrence in the graph-wide node list.
void order_activation_vertices(Build& build) {
    GraphIndex& index = build.index;
    index.activation_position.assign(index.ids.size(), no_dense);
    for (std::uint32_t position = 0; position < build.node_dense.size(); ++position) {
        const Dense d = build.node_dense[position];
        if (build.last_position[d] != position) continue;
        index.activation_position[d] = static_cast<std::uint32_t>(index.activation_vertices.size());
        index.activation_vertices.push_back(d);
    }
}

}  // namespace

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
    Build build;
    reserve_vertices(build, node_total(graph));
    // Dense numbers: node-list ids first, then nav entries, then edge ends.
    number_node_lists(build, graph);
    number_nav_maps(build, graph);
    number_edges(build, graph);
    build_adjacency(build.index);
    name_unknown_vertices(build.index);
    read_positions(build, graph);
    order_activation_vertices(build);
    return std::move(build.index);
}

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
