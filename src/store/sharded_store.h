// A MergedGraph on disk: one `.gmap` shard per repository graph, the cross
// edges in "cross_stack.gmap", and "manifest.json" naming them with their
// content hashes.
//
// Saving rewrites only shards whose bytes changed and the manifest only when
// its text changed. A save survives a crash at any point: the new files are
// first written as "{file}.new", then the marker "save-complete" (the names
// of those files, one a line) says all of them are on disk, then each is
// renamed over its file, the manifest last, and the marker is removed. A
// shard file about to be replaced is first renamed to "{file}.old" and kept
// until the manifest is in place, so until then the manifest in place and
// the files it lists (each in its file or its kept copy, the listed hash
// tells which) are the whole old store. The next save or load finishes a
// save whose marker it finds (under the save lock), so a reader sees the
// whole old store or the whole new one; a marker that names anything but
// the manifest and the shard files is refused, and nothing of it is moved.
// A save whose moves the system refuses (a manifest that cannot be
// replaced) fails with its marker in place: the store loads as the old
// graph, and the next load or save that can finish it does. "{file}.new"
// files without a marker belong to a save that never completed and are
// ignored (the next save writes over them). A completed store holds only
// the manifest and the shards. Saves into one store directory take turns: each holds an advisory
// lock on the file "save.lock", which exists only while a save runs (one a
// killed save left stays until the next save that writes, or a load that
// finishes that save), from before its first file to after its last move,
// so the manifest always names the shards written with it. Loads take the lock only to finish an
// interrupted save or to load again after a failure (see load_sharded).
//
// Loading trusts only what the manifest lists and proves each listed file
// (a plain file name inside the store, a regular file opened without
// following links, listed once by name and by file, its content hash, a
// well-formed archive, magic, format version) before decoding it. When an
// interrupted save cannot be finished (a read-only file system), the load
// takes the manifest in place and the files it lists as they stand, a shard
// already replaced in the copy kept of it: the old graph. Each shard
// is read into memory once; the hash, the check and the decoding all see
// those same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/stop_check.h"
#include "io/file_layer.h"
#include "model/repo_graph.h"
#include "store/manifest.h"
#include "store/shard_layout.h"
#include "store/shard_reader.h"
#include "store/store_error.h"

namespace tarnwick {

inline constexpr std::string_view manifest_file_name = "manifest.json";
inline constexpr std::string_view cross_shard_name = "cross_stack";
inline constexpr std::string_view save_marker_name = "save-complete";
inline constexpr std::string_view save_lock_name = "save.lock";

// Called after each step of a save that changes the store (each new file
// written, the marker written, each old shard kept aside, each file moved
// into place, the kept shards removed, the marker removed), numbered from 1;
// tests stop a save there, or make it fail there by answering false, as a
// system refusing the save's next step would.
using SaveStepFn = bool (*)(int step);

struct NamedGraph {
    std::string name;
    const RepoGraph* graph = nullptr;
};

// "repo-{RepoId}" for a single graph; "repo-{RepoId}-{index:02}" otherwise.
std::vector<std::string> shard_names(const MergedGraph& merged);

// The failure of a save or load that the stop check ended ("{dir}: {text}").
inline constexpr std::string_view store_stopped_text = "stopped before it was done";

// Creates `dir` (with parents) and stores the graph in it; returns the
// manifest written or found unchanged. With VESK_STORE_VERBOSE exactly "1",
// prints one "[store] write_sharded: ..." line to standard error.
//
// A save that would leave every shard and the manifest as they are writes
// nothing and takes no lock (a store already current on a read-only file
// system is no failure). `stop` is asked while the save waits for another
// and between pieces of its work until its marker is written; a stop ends
// it with the old store as it was. So does any failure before the marker;
// one from the marker on (StoreIoError::after_marker) leaves the rest of
// the save for the next load or save to finish (the store loads as the old
// graph until the new manifest is in place).
Result<Manifest, StoreError> save_sharded(const MergedGraph& merged, const std::string& dir,
                                          SaveStepFn step = nullptr, StopCheckFn stop = nullptr);

Result<Manifest, StoreError> write_sharded(const std::vector<NamedGraph>& shards,
                                           const std::vector<Edge>& cross_edges,
                                           const std::string& dir, SaveStepFn step = nullptr,
                                           StopCheckFn stop = nullptr);

// The same into a store directory already open (and checked): every file of
// the save is created, renamed and removed through its descriptor, so the
// directory cannot be swapped for a link under the save. Only the stale
// temporaries of the store's own file names are removed; other files in the
// directory are left alone.
//
// With `tree_read`, the time the build of the graph began reading its tree,
// the manifest in place is dated then once the save is done, whether it
// wrote the store or found it current: a tree changed after that time reads
// as newer than the store (is_stale), one left as it was does not. Where the
// manifest's time cannot be set (a read-only store), it stays as it is.
Result<Manifest, StoreError> save_sharded_in(const MergedGraph& merged, const OpenDirectory& dir,
                                             SaveStepFn step = nullptr, StopCheckFn stop = nullptr,
                                             std::optional<FileTime> tree_read = std::nullopt);
Result<Manifest, StoreError> write_sharded_in(const std::vector<NamedGraph>& shards,
                                              const std::vector<Edge>& cross_edges, const OpenDirectory& dir,
                                              SaveStepFn step = nullptr, StopCheckFn stop = nullptr,
                                              std::optional<FileTime> tree_read = std::nullopt);

// The stored graph: the whole old one or the whole new one while a save
// runs beside the load. Without a lock the load takes the store as it
// stands, its hashes proving that every shard is the manifest's; when that
// fails, or an interrupted save's marker is there, it takes the save lock
// (waiting while a save runs, asking `stop`), finishes the interrupted save
// and loads under the lock, where a failure is the store's own. Where the
// lock cannot be made (a read-only store) the store is loaded as it stands.
// A shortage of memory throws ResourceShortage naming what could not be
// held.
Result<MergedGraph, StoreError> load_sharded(const std::string& dir, StopCheckFn stop = nullptr);

// A manifest path is usable only as a plain file name inside the store: not
// empty, not "." or "..", without a path separator or NUL.
bool is_plain_file_name(std::string_view path);

// Read (without following a link; the file must still be the one of
// `identity`) and content hash of one listed shard of the store open as
// dir; the bytes (read without being zero-filled first).
Result<FileBytes, StoreError> verify_shard(const ShardEntry& entry, const OpenDirectory& dir,
                                           const FileIdentity& identity);

// Archive check, magic and format version: the checked root.
Result<ShardRoot, StoreError> check_shard_image(std::string_view image);

// Archive check, magic and format version, then the decoded shard.
Result<GraphShard, StoreError> open_shard_image(std::string_view image);

// The repository graph of a decoded shard; `properties` stays empty.
RepoGraph shard_to_graph(GraphShard&& shard);

}  // namespace tarnwick
