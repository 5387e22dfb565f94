// A MergedGraph on disk: one `.gmap` shard per repository graph, the cross
// edges in "cross_stack.gmap", and "manifest.json" naming them with their
// content hashes.
//
// Saving rewrites only shards whose bytes changed and the manifest only when
// its text changed; every file is replaced atomically. Concurrent saves into
// one store directory are not supported: each file is replaced whole, but two
// saves can interleave so that the manifest of one names shards of the other
// (a later load then reports a content hash mismatch).
//
// Loading trusts only what the manifest lists and proves each listed file
// (a plain file name inside the store, a regular file, its content hash, a
// well-formed archive, magic, format version) before decoding it. Each shard
// is read into memory once; the hash, the check and the decoding all see
// those same bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "code-domain/result.h"
#include "graph/tarnwick.h"
#include "store/manifest.h"
#include "store/shard_layout.h"
#include "store/store_error.h"

namespace tarnwick {

inline constexpr std::string_view manifest_file_name = "manifest.json";
inline constexpr std::string_view cross_shard_name = "cross_stack";

struct NamedGraph {
    std::string name;
    const Tarnwick* graph = nullptr;
};

// "repo-{RepoId}" for a single graph; "repo-{RepoId}-{index:02}" otherwise.
std::vector<std::string> shard_names(const MergedGraph& merged);

// Creates `dir` (with parents) and stores the graph in it; returns the
// manifest written or found unchanged. With VESK_STORE_VERBOSE exactly "1",
// prints one "[store] write_sharded: ..." line to standard error.
Result<Manifest, StoreError> save_sharded(const MergedGraph& merged, const std::string& dir);

Result<Manifest, StoreError> write_sharded(const std::vector<NamedGraph>& shards,
                                           const std::vector<Edge>& cross_edges,
                                           const std::string& dir);

Result<MergedGraph, StoreError> load_sharded(const std::string& dir);

// A manifest path is usable only as a plain file name inside the store: not
// empty, not "." or "..", without a path separator or NUL.
bool is_plain_file_name(std::string_view path);

// Presence, file type, read and content hash of one listed shard; the bytes.
Result<std::string, StoreError> verify_shard(const ShardEntry& entry, const std::string& path);

// Archive check, magic and format version, then the decoded shard.
Result<GraphShard, StoreError> open_shard_image(std::string_view image);

// The repository graph of a decoded shard; `properties` stays empty.
Tarnwick shard_to_graph(GraphShard&& shard);

}  // namespace tarnwick
