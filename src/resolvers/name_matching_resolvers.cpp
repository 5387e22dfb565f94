#include "resolvers/name_matching_resolvers.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/stop_check.h"
#include "resolvers/resolver_index.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// One distinct server key, its comparison text made once.
struct MatchKey {
    std::string text;
    const std::vector<IndexedNode>* servers;
};

// The index's keys in byte order (so the edges come out in one order on
// every run), each with its comparison text.
template <typename Normalize>
std::vector<MatchKey> match_keys(const QnameIndex& index, Normalize normalize) {
    std::vector<std::pair<std::string_view, const std::vector<IndexedNode>*>> keys;
    keys.reserve(index.size());
    for (const auto& [key, servers] : index) keys.emplace_back(key, &servers);
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MatchKey> out;
    out.reserve(keys.size());
    for (const auto& [key, servers] : keys) out.push_back(MatchKey{normalize(key), servers});
    return out;
}

void append_edges_to(MergedGraph& merged, const SeenNode& client, const MatchKey& key,
                     EdgeCategory category) {
    for (const IndexedNode& server : *key.servers) {
        merged.cross_edges.push_back(cross_edge(client.node.id, client.node.confidence, server, category));
    }
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string_view trim_slashes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of('/') - first + 1);
}

std::string websocket_text(std::string_view key) { return to_lower_full(trim_slashes(key)); }

// Handler keys arranged so that one client finds its matches by lookups
// instead of a comparison with every key.
struct HandlerMatcher {
    std::vector<MatchKey> keys;
    // Comparison text to the keys carrying it.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_text;
    // Distinct lengths of the comparison texts, ascending.
    std::vector<std::size_t> lengths;
    // Reversed comparison texts in byte order: the handlers that end with a
    // client's text form one run of this list.
    std::vector<std::pair<std::string, std::size_t>> reversed;
    // Keys named "default" or "ws", reached by every client.
    std::vector<std::size_t> wildcards;
};

HandlerMatcher handler_matcher(std::vector<MatchKey> keys) {
    HandlerMatcher matcher;
    matcher.keys = std::move(keys);
    std::set<std::size_t> lengths;
    for (std::size_t i = 0; i < matcher.keys.size(); ++i) {
        const std::string& text = matcher.keys[i].text;
        matcher.by_text[text].push_back(i);
        lengths.insert(text.size());
        matcher.reversed.emplace_back(std::string(text.rbegin(), text.rend()), i);
        if (text == "default" || text == "ws") matcher.wildcards.push_back(i);
    }
    matcher.lengths.assign(lengths.begin(), lengths.end());
    std::sort(matcher.reversed.begin(), matcher.reversed.end());
    return matcher;
}

// The keys a client text matches, each once, in key order. mark holds, per
// key, the last client round that took it.
std::vector<std::size_t> matching_handler_keys(const HandlerMatcher& matcher, const std::string& client,
                                               std::vector<std::uint64_t>& mark, std::uint64_t round) {
    std::vector<std::size_t> matched;
    const auto take = [&](std::size_t key) {
        if (mark[key] == round) return;
        mark[key] = round;
        matched.push_back(key);
    };
    if (client == "ws") {
        for (std::size_t key = 0; key < matcher.keys.size(); ++key) take(key);
        return matched;
    }
    for (const std::size_t key : matcher.wildcards) take(key);
    // Handlers the client ends with (equal texts included).
    const std::string_view text = client;
    for (const std::size_t length : matcher.lengths) {
        if (length > text.size()) break;
        const auto found = matcher.by_text.find(text.substr(text.size() - length));
        if (found == matcher.by_text.end()) continue;
        for (const std::size_t key : found->second) take(key);
    }
    // Handlers that end with the client.
    const std::string reversed(client.rbegin(), client.rend());
    auto at = std::lower_bound(matcher.reversed.begin(), matcher.reversed.end(),
                               std::pair<std::string, std::size_t>(reversed, 0));
    for (; at != matcher.reversed.end() && at->first.starts_with(reversed); ++at) take(at->second);
    std::sort(matched.begin(), matched.end());
    return matched;
}

}  // namespace

void resolve_graphql(MergedGraph& merged, const NodesByKind& nodes) {
    const QnameIndex index = index_nodes_by_qname_prefix(nodes, node_kind::GRAPHQL_RESOLVER, "graphql_resolver:");
    const std::vector<MatchKey> keys = match_keys(index, [](std::string_view key) { return to_lower_full(key); });
    for_each_prefixed_node(nodes, node_kind::GRAPHQL_OPERATION, "graphql_op:",
                           [&](const SeenNode& operation, std::string_view name) {
        const std::string text = to_lower_full(name);
        for (const MatchKey& key : keys) {
            if (stop_polled()) return;
            if (contains(text, key.text) || contains(key.text, text)) {
                append_edges_to(merged, operation, key, edge_category::GRAPHQL_CALLS);
            }
        }
    });
}

void resolve_websockets(MergedGraph& merged, const NodesByKind& nodes) {
    const QnameIndex index = index_nodes_by_qname_prefix(nodes, node_kind::WS_HANDLER, "ws:");
    const HandlerMatcher matcher = handler_matcher(match_keys(index, websocket_text));
    std::vector<std::uint64_t> mark(matcher.keys.size(), 0);
    std::uint64_t round = 0;
    for_each_prefixed_node(nodes, node_kind::WS_CLIENT, "ws_client:",
                           [&](const SeenNode& client, std::string_view path) {
        for (const std::size_t key : matching_handler_keys(matcher, websocket_text(path), mark, ++round)) {
            append_edges_to(merged, client, matcher.keys[key], edge_category::WS_CONNECTS);
        }
    });
}

}  // namespace tarnwick
