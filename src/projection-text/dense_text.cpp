/*
 * Builds the dense text for one or more repository graphs. render_dense_graphs first computes the
 * scope aliases and their index, the majority defaults, the topology lines and the named nodes
 * sorted by qualified name. It reserves an upper bound of the size, then writes the legend, the
 * [SCOPES], [DEFAULTS] and [TOPOLOGY] sections, and one block per node. A node block shortens its
 * name with the aliases and leaves out its kind or confidence when that equals the default. A
 * module holding two or more code cells lists its files instead of its code. render_dense and
 * render_dense_full differ only in the full flag.
 */
#include "projection-text/dense_text.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "model/position.h"
#include "projection-text/cell_text.h"
#include "projection-text/scope_aliases.h"
#include "projection-text/topology_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::string_view legend = "[LEGEND]\n> depends    * entry point    @ external\n";
// These labels are padded to 12 characters so that their values line up with the ":" + 10 + " "
// column that append_label_head gives cell lines.
constexpr std::string_view kind_label = ":kind       ";
constexpr std::string_view confidence_label = ":confidence ";
constexpr std::string_view files_label = ":files      ";

// Holds pointers into a graph, and qname views its nav map, so an entry is valid only while the
// graphs it came from live.
struct BlockEntry {
    std::string_view qname;
    const Node* node;
    const RepoGraph* graph;
};

// A node missing from the kinds map has no kind, so it gets no kind line, no entry-point star and
// no module rule.
std::optional<NodeKind> kind_of(const RepoGraph& graph, NodeId id) {
    const auto hit = graph.nav.kinds.find(id);
    if (hit == graph.nav.kinds.end()) return std::nullopt;
    return hit->second;
}

std::vector<BlockEntry> sorted_block_entries(std::span<const RepoGraph* const> graphs) {
    std::size_t total = 0;
    for (const RepoGraph* graph : graphs) total += graph->nodes.size();
    std::vector<BlockEntry> entries;
    entries.reserve(total);
    for (const RepoGraph* graph : graphs) {
        for (const Node& node : graph->nodes) {
            const auto qname = graph->nav.qnames.find(node.id);
            // Nodes without a qualified name are left out, so only named nodes get a block.
            if (qname == graph->nav.qnames.end()) continue;
            entries.push_back({qname->second, &node, graph});
        }
    }
    // The sort is stable, so equal names from several graphs keep graph order and then node order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BlockEntry& a, const BlockEntry& b) { return a.qname < b.qname; });
    return entries;
}

// The base name of the file of a POSITION payload: after the last "/" only
// (a backslash is part of the name).
std::optional<std::string> position_base_name(const Cell& cell) {
    if (cell.kind != cell_type::POSITION) return std::nullopt;
    const auto* json = std::get_if<JsonPayload>(&cell.payload);
    if (!json) return std::nullopt;
    auto members = read_position_members(json->json);
    if (!members || !members->file) return std::nullopt;
    const std::string& file = *members->file;
    // Example: "src/ui/app.ts" gives "app.ts"; a path with no "/" is returned whole, and a path
    // ending in "/" gives an empty name.
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

bool uses_module_rule(const Node& node, std::optional<NodeKind> kind) {
    // The rule needs both the MODULE kind and at least two CODE cells; a module with a single code
    // cell is rendered like any other node.
    if (kind != node_kind::MODULE) return false;
    const auto code_cells = std::count_if(node.cells.begin(), node.cells.end(), [](const Cell& c) {
        return c.kind == cell_type::CODE;
    });
    return code_cells >= 2;
}

// A module that holds its members' code shows the files it spans instead of
// repeating that code.
void render_module_cells(std::string& out, const Node& node, bool full) {
    bool any_file = false;
    for (const Cell& cell : node.cells) {
        const auto base = position_base_name(cell);
        if (!base) continue;
        // The first file follows the ":files" label and later ones follow ", ", for example
        // ":files      a.ts, b.ts". Each POSITION cell with a readable file adds its name, repeats
        // included.
        out += any_file ? std::string_view(", ") : files_label;
        append_escaped_controls(out, *base);
        any_file = true;
    }
    if (any_file) out += '\n';
    for (const Cell& cell : node.cells) {
        // CODE cells and POSITION cells already named on the files line are skipped; a POSITION
        // cell whose file cannot be read is still rendered as a normal line.
        if (cell.kind == cell_type::CODE || position_base_name(cell)) continue;
        render_cell_line(out, cell, full);
    }
}

void render_node_block(std::string& out, const BlockEntry& entry, const DenseDefaults& defaults,
                       const ScopeAliasIndex& aliases, bool full) {
    const std::optional<NodeKind> kind = kind_of(*entry.graph, entry.node->id);
    out += '[';
    append_short_qname(out, entry.qname, aliases);
    out += ']';
    // The head is "[" + short name + "]", followed by " *" for entry-point kinds, matching the
    // legend.
    if (kind && is_entry_point_kind(*kind)) out += " *";
    out += '\n';
    // When no kind is the default, every node with a known kind prints its kind line.
    if (kind && kind != defaults.kind) {
        out += kind_label;
        out += kind_display_name(*kind);
        out += '\n';
    }
    // When there is no default confidence, the comparison with the empty optional always differs,
    // so every node prints its confidence.
    if (entry.node->confidence != defaults.confidence) {
        out += confidence_label;
        out += confidence_name(entry.node->confidence);
        out += '\n';
    }
    if (uses_module_rule(*entry.node, kind)) {
        render_module_cells(out, *entry.node, full);
    } else {
        for (const Cell& cell : entry.node->cells) render_cell_line(out, cell, full);
    }
    out += '\n';
}

// Generous upper bound of the text size, so the buffer is allocated once.
std::size_t dense_size_bound(const std::vector<ScopeAlias>& aliases,
                             const TopologyLines& topology,
                             const std::vector<BlockEntry>& entries, bool full) {
    // The fixed 160 bytes cover the section heads and the defaults lines. Each alias line "alias =
    // scope\n" adds 4 bytes to the two texts.
    std::size_t size = legend.size() + 160;  // section heads and defaults
    for (const ScopeAlias& pair : aliases) size += pair.alias.size() + pair.scope.size() + 4;
    for (std::string_view line : topology.lines) size += line.size() + 1;
    for (const BlockEntry& entry : entries) {
        // The per-node constants cover the brackets, the star, the newlines and the kind and
        // confidence lines, whether or not those lines are written.
        size += entry.qname.size() + 6 + kind_label.size() + 24 + confidence_label.size() + 8;
        const bool module_rule = uses_module_rule(*entry.node, kind_of(*entry.graph, entry.node->id));
        for (const Cell& cell : entry.node->cells) {
            // Mirrors render_module_cells by skipping CODE cells; the POSITION cells are still
            // counted in full even though the module prints only their base names.
            if (module_rule && cell.kind == cell_type::CODE) continue;
            size += cell_line_size_bound(cell, full);
        }
    }
    return size;
}

}  // namespace

std::string_view kind_display_name(NodeKind kind) {
    static constexpr std::array<std::string_view, 9> title_case{
        "Module", "Class", "Function", "Method", "Route",
        "Package", "Interface", "Struct", "Endpoint",
    };
    // Kinds 1 to 9 use the title-case table, so kind 4 shows as "Method"; any other value uses
    // node_kind_name.
    if (kind >= 1 && kind <= title_case.size()) return title_case[kind - 1];
    return node_kind_name(kind);
}

DenseDefaults dense_defaults(std::span<const RepoGraph* const> graphs) {
    std::size_t total = 0;
    std::unordered_map<NodeKind, std::size_t> kind_counts;
    // Only confidence values 0 to 2 are counted; a larger value counts toward the total but toward
    // no bucket.
    std::array<std::size_t, 3> confidence_counts{};
    for (const RepoGraph* graph : graphs) {
        for (const Node& node : graph->nodes) {
            ++total;
            if (const auto kind = kind_of(*graph, node.id)) ++kind_counts[*kind];
            const auto confidence = static_cast<std::size_t>(node.confidence);
            if (confidence < confidence_counts.size()) ++confidence_counts[confidence];
        }
    }
    // More than half of all nodes can be held by one value at most, so the
    // iteration order of the counts never matters.
    const std::size_t half = total / 2;
    DenseDefaults defaults;
    for (const auto& [kind, count] : kind_counts) {
        // A default needs strictly more than half: with 7 nodes half is 3, so 4 are needed; with 4
        // nodes, 2 of them is not enough. With no nodes there is no default.
        if (count > half) defaults.kind = kind;
    }
    for (std::size_t i = 0; i < confidence_counts.size(); ++i) {
        if (confidence_counts[i] > half) defaults.confidence = static_cast<Confidence>(i);
    }
    return defaults;
}

std::string render_dense_graphs(std::span<const RepoGraph* const> graphs,
                                std::span<const Edge> cross_edges, bool full) {
    const std::vector<ScopeAlias> aliases = build_scope_aliases(graphs);
    // The index is built before the topology and the node blocks, because both shorten names
    // through it.
    const ScopeAliasIndex alias_index = index_scope_aliases(aliases);
    const DenseDefaults defaults = dense_defaults(graphs);
    const TopologyLines topology = collect_topology(graphs, cross_edges, alias_index);
    const std::vector<BlockEntry> entries = sorted_block_entries(graphs);

    std::string out;
    // With the bound reserved up front, the appends below should not need to reallocate.
    out.reserve(dense_size_bound(aliases, topology, entries, full));
    out += legend;
    if (!aliases.empty()) {
        out += "\n[SCOPES]\n";
        for (const ScopeAlias& pair : aliases) {
            append_escaped_controls(out, pair.alias);
            out += " = ";
            append_escaped_controls(out, pair.scope);
            out += '\n';
        }
    }
    // The section is left out entirely when neither a kind nor a confidence holds a majority.
    if (defaults.kind || defaults.confidence) {
        out += "\n[DEFAULTS]\n";
        if (defaults.kind) {
            out += kind_label;
            out += kind_display_name(*defaults.kind);
            out += '\n';
        }
        if (defaults.confidence) {
            out += confidence_label;
            out += confidence_name(*defaults.confidence);
            out += '\n';
        }
    }
    // The topology head is written even when there are no topology lines.
    out += "\n[TOPOLOGY]\n";
    for (std::string_view line : topology.lines) {
        out += line;
        out += '\n';
    }
    out += '\n';
    for (const BlockEntry& entry : entries) {
        render_node_block(out, entry, defaults, alias_index, full);
    }
    return out;
}

namespace {
// These are borrowed pointers into graph.graphs; they stay valid for the render call because the
// MergedGraph outlives it.
std::vector<const RepoGraph*> borrow_graphs(const MergedGraph& graph) {
    std::vector<const RepoGraph*> graphs;
    graphs.reserve(graph.graphs.size());
    for (const RepoGraph& g : graph.graphs) graphs.push_back(&g);
    return graphs;
}
}  // namespace

std::string render_dense(const MergedGraph& graph) {
    return render_dense_graphs(borrow_graphs(graph), graph.cross_edges, false);
}

std::string render_dense_full(const MergedGraph& graph) {
    return render_dense_graphs(borrow_graphs(graph), graph.cross_edges, true);
}

}  // namespace tarnwick
