// The save that follows a successful build of one repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/file_layer.h"
#include "model/repo_graph.h"
#include "store/sharded_store.h"

namespace tarnwick {

// Saves `merged` under default_gmap_dir(repo_path), whose directories are
// created inside the repository without following links: a link there is
// refused (StoreIoError "{path}: is a symbolic link") and nothing is written.
// A repo_path that is not an existing directory is refused
// (StoreIoError "not a directory: {repo_path}") and nothing is created.
Result<Manifest, StoreError> save_in_repository(const MergedGraph& merged, std::string_view repo_path,
                                                SaveStepFn step = nullptr, StopCheckFn stop = nullptr);
// The same in the repository open as `root` (a build's own descriptor of
// it, so the graph is saved in the tree it was built from).
// `tree_read` dates the manifest as save_sharded_in does.
Result<Manifest, StoreError> save_in_repository(const MergedGraph& merged, const OpenDirectory& root,
                                                SaveStepFn step = nullptr, StopCheckFn stop = nullptr,
                                                std::optional<FileTime> tree_read = std::nullopt);

// The time to date the store of a build about to read the tree of the
// repository open as `root` (see save_sharded_in): now, when the root
// already holds the store's folder; none when no save follows the build
// (VESK_NO_PERSIST). A build that makes it changes the
// root's own time after now: its store keeps the time it is written at, as
// it would without a date (so it does where the time cannot be taken).
std::optional<FileTime> store_date_for_build(const OpenDirectory& root);

// How the save after a build ended.
enum class PersistOutcome : std::uint8_t {
    Saved,     // the store holds the build's graph (or VESK_NO_PERSIST skipped the save)
    Failed,    // warned about; the build's graph stands all the same
    Stopped,   // `stop` asked to end the call before the save's marker: the store is as it was
};

// Saves `merged` as save_in_repository does(repo_path) unless VESK_NO_PERSIST is
// exactly "1". A failed save only prints
// "[tarnwick-py] warning: failed to persist gmap to {dir}: {error}" to
// standard error; the build's result stands either way. A save that `stop`
// ended (an interrupt), or that failed before its marker while `stop` says
// to end the call, is no failure to warn about: the caller ends the call
// instead. From the marker on the save is the store's, and no stop counts.
// Running out of descriptors or memory before the marker throws
// ResourceShortage, the store left as it was: the process, not the store,
// is short.
PersistOutcome persist_after_generate(const MergedGraph& merged, std::string_view repo_path,
                                      SaveStepFn step = nullptr, StopCheckFn stop = nullptr);
// The same in the repository open as `root` (its path names the store in
// the warning).
PersistOutcome persist_after_generate(const MergedGraph& merged, const OpenDirectory& root,
                                      SaveStepFn step = nullptr, StopCheckFn stop = nullptr,
                                      std::optional<FileTime> tree_read = std::nullopt);

}  // namespace tarnwick
