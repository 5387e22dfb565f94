// The save that follows a successful build of one repository.
#pragma once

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
Result<Manifest, StoreError> save_in_repository(const MergedGraph& merged, const OpenDirectory& root,
                                                SaveStepFn step = nullptr, StopCheckFn stop = nullptr);

// Saves `merged` as save_in_repository does(repo_path) unless VESK_NO_PERSIST is
// exactly "1". A failed save only prints
// "[tarnwick-py] warning: failed to persist gmap to {dir}: {error}" to
// standard error; the build's result stands either way. A save that `stop`
// ended (an interrupt) is no failure to warn about: false tells the caller
// to end the call instead.
bool persist_after_generate(const MergedGraph& merged, std::string_view repo_path,
                            SaveStepFn step = nullptr, StopCheckFn stop = nullptr);
// The same in the repository open as `root` (its path names the store in
// the warning).
bool persist_after_generate(const MergedGraph& merged, const OpenDirectory& root, SaveStepFn step = nullptr,
                            StopCheckFn stop = nullptr);

}  // namespace tarnwick
