// The records every producer creates and every consumer reads, and the
// content-derived identity of nodes and repositories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "code-domain/vocabulary.h"

namespace tarnwick {

using NodeId = std::uint64_t;
using RepoId = std::uint64_t;
using Bytes = std::vector<std::uint8_t>;

// The three payload forms of a cell, in tag order 0, 1, 2.
struct TextPayload {
    std::string text;
    bool operator==(const TextPayload&) const = default;
};
struct JsonPayload {
    std::string json;
    bool operator==(const JsonPayload&) const = default;
};
struct BytesPayload {
    Bytes bytes;
    bool operator==(const BytesPayload&) const = default;
};
using CellPayload = std::variant<TextPayload, JsonPayload, BytesPayload>;

struct Cell {
    CellType kind = 0;
    CellPayload payload;
    bool operator==(const Cell&) const = default;
};

struct Node {
    NodeId id = 0;
    RepoId repo = 0;
    Confidence confidence = Confidence::Strong;
    std::vector<Cell> cells;
    bool operator==(const Node&) const = default;
};

struct Edge {
    NodeId from = 0;
    NodeId to = 0;
    EdgeCategory category = 0;
    Confidence confidence = Confidence::Strong;
    bool operator==(const Edge&) const = default;
};

Cell text_cell(CellType kind, std::string text);
Cell json_cell(CellType kind, std::string json);

// The text of a Text or Json payload; nullptr for Bytes.
const std::string* payload_text(const CellPayload& payload);

// XXH64 with seed 0.
std::uint64_t content_hash(std::string_view bytes);
std::uint64_t content_hash(const void* data, std::size_t size);

// XXH64 (seed 0) of domain, 0xFF, repo (8 bytes LE), 0xFF, kind (4 bytes LE),
// 0xFF, qname. Every producer passes the domain "code".
NodeId node_id(std::string_view domain, RepoId repo, NodeKind kind, std::string_view qname);

// The usual call: node_id("code", ...).
inline NodeId code_node_id(RepoId repo, NodeKind kind, std::string_view qname) {
    return node_id("code", repo, kind, qname);
}

// content_hash of "file://" followed by the path exactly as passed.
RepoId repo_id_for_path(std::string_view repo_path);

}  // namespace tarnwick
