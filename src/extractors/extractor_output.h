// What one extractor returns for one file: the nodes it found, the edges it
// drew (most extractors draw none), and a nav holding exactly those nodes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/parse_records.h"

namespace tarnwick {

struct ExtractorOutput {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    CodeNav nav;
    // Why the extractor refuses the whole file (a package manifest past its
    // limits), with nothing found; empty otherwise. The build then counts
    // the file as failed, with this reason.
    std::string refused;
};

// One extractor call's output under construction: the nodes, edges and nav
// so far, the call's deduplication keys, and what every node of the call
// shares (module id as parent and edge source, repository, confidence).
struct OutputBuilder {
    ExtractorOutput output;
    std::unordered_set<std::string> seen_keys;
    NodeId module_id = 0;
    RepoId repo = 0;
    Confidence confidence = Confidence::Medium;
};

// An empty builder: empty output, nav from code_nav_new, empty key set.
OutputBuilder start_output(NodeId module_id, RepoId repo, Confidence confidence);

// Adds `key` to the call's set; true when it was not there yet (the finding
// is new and should make a node).
bool claim_key(OutputBuilder& builder, std::string_view key);

// Makes one node: id node_id("code", repo, kind, qname), the builder's repo
// and confidence, the given cells; pushes it and registers it with add_node
// (name, qname, kind, parent = the module id). Returns the id. No dedup.
NodeId push_node(OutputBuilder& builder, NodeKind kind, std::string_view name, std::string_view qname,
                 std::vector<Cell> cells = {});

// push_node with an explicit confidence and parent (none: registered without
// parent), for extractors whose nodes differ from the call's defaults.
NodeId push_node_with(OutputBuilder& builder, NodeKind kind, std::string_view name, std::string_view qname,
                      Confidence confidence, std::optional<NodeId> parent, std::vector<Cell> cells = {});

// Pushes the edge module id -> `to` with the category and the builder's
// confidence.
void push_module_edge(OutputBuilder& builder, NodeId to, EdgeCategory category);

// The usual finding in one call: when `key` is new, push_node with
// qname = prefix + name and return its id; none when the key was seen.
std::optional<NodeId> add_finding(OutputBuilder& builder, std::string_view key, NodeKind kind,
                                  std::string_view prefix, std::string_view name);

// The finished output (the key set is dropped).
ExtractorOutput finish_output(OutputBuilder&& builder);

}  // namespace tarnwick
