#include "linkers/merge.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <future>
#include <string>
#include <unordered_set>
#include <unordered_map>

#include "base/parallel_runs.h"

namespace tarnwick {
namespace {

template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Entries of `from` replace those of `to` with the same key. The entries new
// to `to` are moved over by the merge; only the replacing ones are assigned
// one by one.
template <class Map>
void insert_replacing(Map& to, Map& from) {
    to.merge(from);
    for (auto& [key, value] : from) to.insert_or_assign(key, std::move(value));
}

// Children lists of a parent seen before are appended to; new parents take
// their list as it is.
void append_children(FlatMap<NodeId, std::vector<NodeId>>& to, FlatMap<NodeId, std::vector<NodeId>>& from) {
    to.merge(from);
    for (auto& [parent, children] : from) append_moved(to[parent], children);
}

// Sizes the merged lists for all parses at once, so that appending never
// reallocates and moves what is already merged.
void reserve_merged(MergeResult& result, const std::vector<FileParse>& parses) {
    std::size_t nodes = 0, edges = 0, imports = 0, call_lists = 0, refs = 0;
    std::size_t names = 0, qnames = 0, kinds = 0, parents = 0, children = 0, properties = 0;
    for (const FileParse& parse : parses) {
        nodes += parse.nodes.size();
        edges += parse.edges.size();
        imports += parse.imports.size();
        call_lists += parse.calls.empty() && !has_unlinked_calls(parse.packed_calls) ? 0 : 1;
        refs += parse.unresolved.size();
        names += parse.nav.names.size();
        qnames += parse.nav.qnames.size();
        kinds += parse.nav.kinds.size();
        parents += parse.nav.parents.size();
        children += parse.nav.children.size();
        properties += parse.properties.size();
    }
    // The tables too are sized once: growing them rehashes every entry
    // merged so far, many times over for a large repository.
    CodeNav& nav = result.graph.nav;
    nav.names.reserve(names);
    nav.qnames.reserve(qnames);
    nav.kinds.reserve(kinds);
    nav.parents.reserve(parents);
    nav.children.reserve(children);
    result.graph.properties.reserve(properties);
    result.graph.nodes.reserve(nodes);
    result.graph.edges.reserve(edges);
    result.imports.reserve(imports);
    result.calls.reserve(call_lists);
    result.refs.reserve(refs);
}

// Each id keeps its first node, which takes the cells of the later ones in
// their order; the later ones leave the list. Sorting the positions by id
// finds them without a table entry per node.
void fold_repeated_nodes(std::vector<Node>& nodes) {
    std::vector<std::pair<NodeId, std::size_t>> by_id;
    by_id.reserve(nodes.size());
    for (std::size_t at = 0; at < nodes.size(); ++at) by_id.emplace_back(nodes[at].id, at);
    std::sort(by_id.begin(), by_id.end());
    std::vector<bool> folded;
    for (std::size_t first = 0; first < by_id.size();) {
        std::size_t end = first + 1;
        while (end < by_id.size() && by_id[end].first == by_id[first].first) ++end;
        if (end - first > 1 && folded.empty()) folded.assign(nodes.size(), false);
        for (std::size_t later = first + 1; later < end; ++later) {
            append_moved(nodes[by_id[first].second].cells, nodes[by_id[later].second].cells);
            folded[by_id[later].second] = true;
        }
        first = end;
    }
    if (folded.empty()) return;
    std::size_t next = 0;
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        if (folded[at]) continue;
        if (at != next) nodes[next] = std::move(nodes[at]);
        ++next;
    }
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(next), nodes.end());
}

// Kinds of the nodes the extractors add beside the code: a service class's
// SERVICE, the gRPC service a file registers, and the GraphQL, queue, event,
// CLI, WebSocket, data, config, infrastructure, package and UI nodes. Their
// short names are words read from the text (a base type, a topic, a table,
// a hook), often the name of a real class or function too, and no import,
// base type, call or injection of the program means one of them.
constexpr std::array<NodeKind, 27> kExtractorMarkKinds{
    node_kind::SERVICE,        node_kind::GRPC_SERVICE,     node_kind::GRAPHQL_RESOLVER,
    node_kind::GRAPHQL_OPERATION, node_kind::QUEUE_CONSUMER, node_kind::QUEUE_PRODUCER,
    node_kind::EVENT_HANDLER,  node_kind::EVENT_EMITTER,    node_kind::CLI_COMMAND,
    node_kind::CLI_INVOCATION, node_kind::WS_HANDLER,       node_kind::WS_CLIENT,
    node_kind::DATABASE,       node_kind::CACHE,            node_kind::BLOB_STORE,
    node_kind::SEARCH_INDEX,   node_kind::EMAIL_SERVICE,    node_kind::DATA_ENTITY,
    node_kind::CONFIG_KEY,     node_kind::INFRA_RESOURCE,   node_kind::PACKAGE_DEP,
    node_kind::COMPONENT,      node_kind::HOOK,             node_kind::DIRECTIVE,
    node_kind::PIPE,           node_kind::GUARD,            node_kind::COMPOSABLE,
};

bool is_extractor_mark(NodeKind kind) {
    return std::find(kExtractorMarkKinds.begin(), kExtractorMarkKinds.end(), kind) != kExtractorMarkKinds.end();
}

}  // namespace

MergeResult merge_file_parses(std::vector<FileParse> parses, RepoId repo) {
    MergeResult result;
    RepoGraph& graph = result.graph;
    graph.repo = repo;
    reserve_merged(result, parses);

    // Each table of the graph is merged from every parse in order by a lane
    // of its own, which empties that table of the parse once merged: for a
    // large repository the lanes run side by side, each on its own parts of
    // the parses, and a repository's parses and its graph still do not peak
    // together.
    const std::launch side = side_work_launch(result.graph.nodes.capacity());
    const auto lane = [&](auto merge_one) {
        return std::async(side, [&parses, merge_one] {
            for (FileParse& parse : parses) merge_one(parse);
        });
    };
    auto names = lane([&](FileParse& parse) {
        insert_replacing(graph.nav.names, parse.nav.names);
        parse.nav.names = {};
    });
    auto qnames = lane([&](FileParse& parse) {
        insert_replacing(graph.nav.qnames, parse.nav.qnames);
        parse.nav.qnames = {};
    });
    auto kinds_and_parents = lane([&](FileParse& parse) {
        insert_replacing(graph.nav.kinds, parse.nav.kinds);
        insert_replacing(graph.nav.parents, parse.nav.parents);
        parse.nav.kinds = {};
        parse.nav.parents = {};
    });
    auto children = lane([&](FileParse& parse) {
        append_children(graph.nav.children, parse.nav.children);
        parse.nav.children = {};
    });
    auto links = lane([&](FileParse& parse) {
        append_moved(result.imports, parse.imports);
        if (!parse.calls.empty() || has_unlinked_calls(parse.packed_calls)) {
            result.calls.push_back(FileCalls{std::move(parse.calls), std::move(parse.packed_calls)});
        }
        append_moved(result.refs, parse.unresolved);
        append_moved(result.type_extensions, parse.type_extensions);
        std::vector<ImportStmt>().swap(parse.imports);
        std::vector<Call>().swap(parse.calls);
        parse.packed_calls = UnlinkedCalls{};
        std::vector<UnresolvedRef>().swap(parse.unresolved);
        std::vector<NodeId>().swap(parse.type_extensions);
    });
    for (FileParse& parse : parses) {
        append_moved(graph.nodes, parse.nodes);
        append_moved(graph.edges, parse.edges);
        graph.properties.merge(parse.properties);
        // What is left of these parts is empty shells: dropping them now
        // keeps them from peaking with the graph.
        std::vector<Node>().swap(parse.nodes);
        std::vector<Edge>().swap(parse.edges);
        std::unordered_set<NodeId>().swap(parse.properties);
    }
    links.get();
    names.get();
    qnames.get();
    kinds_and_parents.get();
    children.get();
    std::vector<FileParse>().swap(parses);
    fold_repeated_nodes(graph.nodes);
    return result;
}

std::launch side_work_launch(std::size_t nodes) {
    return nodes >= parallel_graph_nodes ? std::launch::async | std::launch::deferred : std::launch::deferred;
}

void build_scope_indexes(RepoGraph& graph) {
    const CodeNav& nav = graph.nav;
    // The module index and the member tables only read the navigation: for
    // a large graph the index fills on a thread of its own, waited for
    // before this returns.
    auto modules = std::async(side_work_launch(graph.nodes.size()), [&] {
        for (const auto& [id, qname] : nav.qnames) {
            auto kind = nav.kinds.find(id);
            if (kind == nav.kinds.end() || kind->second != node_kind::MODULE) continue;
            // One qualified name gives one id within a repository; should a
            // damaged cache still hold two, the smaller id wins on every run.
            auto [entry, inserted] = graph.module_index.try_emplace(qname, id);
            if (!inserted && id < entry->second) entry->second = id;
        }
    });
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
            // An extractor's node stands beside the code it was read from,
            // often with the short name of a class or function there:
            // references by that name mean the code, so the extractor's node
            // must not take its place in the member table.
            if (child_kind != nav.kinds.end() && is_extractor_mark(child_kind->second)) continue;
            index[name->second] = child;
        }
    }
    modules.get();
}

}  // namespace tarnwick
