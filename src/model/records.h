// The records every producer creates and every consumer reads, and the
// content-derived identity of nodes and repositories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/vocabulary.h"

namespace tarnwick {

using NodeId = std::uint64_t;
using RepoId = std::uint64_t;
using Bytes = std::vector<std::uint8_t>;

struct TextBlocks;
struct Node;

// Immutable text that copies share: a slice of a buffer kept alive by shared
// ownership. The CODE cells of a file are slices of the one text the file was
// read into, and one IMPORTS payload serves every node of a file, so neither
// is stored once per node. Compared, hashed and written by content.
class SharedText {
public:
    SharedText() = default;
    // A compact copy of the text (no spare capacity is kept).
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}
    explicit SharedText(std::string_view text);

    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }
    // Never null (as for std::string), so an empty text can be copied from.
    const char* data() const { return data_ ? data_.get() : ""; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // True when no other text shares this one's bytes or the buffer they
    // lie in.
    bool owns_alone() const { return data_.use_count() == 1; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }

private:
    friend SharedText adopt_text(std::string text);
    friend SharedText shared_slice(const SharedText& whole, std::string_view part);
    friend SharedText copy_into_blocks(TextBlocks& blocks, std::string_view text);
    friend void pack_texts(std::span<SharedText* const> texts);
    friend void pack_owned_payloads(std::span<Node> nodes);
    SharedText(std::shared_ptr<const char> data, std::size_t size) : data_(std::move(data)), size_(size) {}

    std::shared_ptr<const char> data_;  // null only when empty
    std::size_t size_ = 0;
};

// The text as a SharedText without copying its bytes (for whole file texts,
// whose slices become cells).
SharedText adopt_text(std::string text);

// `part` of `whole` sharing its owner when `part` lies inside whole's bytes;
// any other `part` is copied.
SharedText shared_slice(const SharedText& whole, std::string_view part);

std::ostream& operator<<(std::ostream& out, const SharedText& text);

// Blocks that the copies of many short texts share: a decoder makes one
// allocation per block instead of one per text, and the last text of a block
// to go frees it. A text keeps its whole block alive, so one set of blocks
// serves texts that live and die together (the cells of one decoded store
// shard or parse cache).
struct TextBlocks {
    std::shared_ptr<const char> owner;  // of the block being filled
    char* unused = nullptr;             // its first unused byte
    std::size_t left = 0;               // unused bytes from there
};

// A copy of `text`, in the current block when it fits, else in a new one; a
// long text gets an allocation of its own, as SharedText(text) gives.
SharedText copy_into_blocks(TextBlocks& blocks, std::string_view text);

// Copies the texts into one allocation of their total size, which they then
// share, and frees what each held alone before: many small texts that live
// and die together (the payloads of one parsed file) cost one allocation
// instead of one each. Empty texts are left as they are.
void pack_texts(std::span<SharedText* const> texts);

// pack_texts for the non-empty Text and Json payloads that the nodes hold
// alone, in node and cell order, without gathering them into a list first.
void pack_owned_payloads(std::span<Node> nodes);

// The three payload forms of a cell, in tag order 0, 1, 2.
struct TextPayload {
    SharedText text;
    bool operator==(const TextPayload&) const = default;
};
struct JsonPayload {
    SharedText json;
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

Cell text_cell(CellType kind, SharedText text);
Cell json_cell(CellType kind, SharedText json);

// The text of a Text or Json payload; nullptr for Bytes.
const SharedText* payload_text(const CellPayload& payload);
SharedText* payload_text(CellPayload& payload);

// XXH64 with seed 0.
std::uint64_t content_hash(std::string_view bytes);
std::uint64_t content_hash(const void* data, std::size_t size);

// content_hash of bytes handed over in pieces: after start, add each piece
// in order; digest gives content_hash of them all, one after the other.
struct ContentHashStream {
    alignas(8) unsigned char state[96];
};
ContentHashStream content_hash_start();
void content_hash_add(ContentHashStream& stream, const void* data, std::size_t size);
std::uint64_t content_hash_digest(const ContentHashStream& stream);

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
