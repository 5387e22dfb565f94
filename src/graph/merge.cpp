#include "graph/merge.h"

#include <unordered_map>

namespace tarnwick {
namespace {

template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

template <class Map>
void insert_replacing(Map& to, Map& from) {
    for (auto& [key, value] : from) to.insert_or_assign(key, std::move(value));
}

// Sizes the merged lists for all parses at once, so that appending never
// reallocates and moves what is already merged.
void reserve_merged(MergeResult& result, std::unordered_map<NodeId, std::size_t>& position_of,
                    const std::vector<FileParse>& parses) {
    std::size_t nodes = 0, edges = 0, imports = 0, calls = 0, refs = 0;
    for (const FileParse& parse : parses) {
        nodes += parse.nodes.size();
        edges += parse.edges.size();
        imports += parse.imports.size();
        calls += parse.calls.size();
        refs += parse.unresolved.size();
    }
    result.graph.nodes.reserve(nodes);
    result.graph.edges.reserve(edges);
    result.imports.reserve(imports);
    result.calls.reserve(calls);
    result.refs.reserve(refs);
    position_of.reserve(nodes);
}

}  // namespace

MergeResult merge_file_parses(std::vector<FileParse> parses, RepoId repo) {
    MergeResult result;
    Tarnwick& graph = result.graph;
    graph.repo = repo;
    std::unordered_map<NodeId, std::size_t> position_of;
    reserve_merged(result, position_of, parses);

    for (FileParse& parse : parses) {
        for (Node& node : parse.nodes) {
            auto [it, inserted] = position_of.try_emplace(node.id, graph.nodes.size());
            if (inserted) {
                graph.nodes.push_back(std::move(node));
            } else {
                append_moved(graph.nodes[it->second].cells, node.cells);
            }
        }
        append_moved(graph.edges, parse.edges);
        insert_replacing(graph.nav.names, parse.nav.names);
        insert_replacing(graph.nav.qnames, parse.nav.qnames);
        insert_replacing(graph.nav.kinds, parse.nav.kinds);
        insert_replacing(graph.nav.parents, parse.nav.parents);
        for (auto& [parent, children] : parse.nav.children)
            append_moved(graph.nav.children[parent], children);
        append_moved(result.imports, parse.imports);
        append_moved(result.calls, parse.calls);
        append_moved(result.refs, parse.unresolved);
        graph.properties.insert(parse.properties.begin(), parse.properties.end());
        // What is left of a merged parse is empty shells; dropping them now
        // keeps a repository's parses and its graph from peaking together.
        parse = FileParse{};
    }
    return result;
}

void build_scope_indexes(Tarnwick& graph) {
    const CodeNav& nav = graph.nav;
    for (const auto& [id, qname] : nav.qnames) {
        auto kind = nav.kinds.find(id);
        if (kind == nav.kinds.end() || kind->second != node_kind::MODULE) continue;
        // One qualified name gives one id within a repository; should a
        // damaged cache still hold two, the smaller id wins on every run.
        auto [entry, inserted] = graph.module_index.try_emplace(qname, id);
        if (!inserted && id < entry->second) entry->second = id;
    }
    for (const auto& [parent, children] : nav.children) {
        auto kind_it = nav.kinds.find(parent);
        if (kind_it == nav.kinds.end()) continue;
        const NodeKind kind = kind_it->second;
        const bool module_like = kind == node_kind::MODULE || kind == node_kind::PACKAGE;
        const bool class_like = kind == node_kind::CLASS || kind == node_kind::STRUCT;
        if (!module_like && !class_like) continue;
        NameIndex& index = module_like ? graph.module_members[parent] : graph.class_methods[parent];
        for (NodeId child : children) {
            auto name = nav.names.find(child);
            if (name == nav.names.end()) continue;
            auto child_kind = nav.kinds.find(child);
            if (class_like && (child_kind == nav.kinds.end() || child_kind->second != node_kind::METHOD)) continue;
            // A SERVICE node stands beside the class it marks, with the same
            // short name: references by that name mean the class, so the
            // service must not take its place in the member table.
            if (child_kind != nav.kinds.end() && child_kind->second == node_kind::SERVICE) continue;
            index[name->second] = child;
        }
    }
}

}  // namespace tarnwick
