// Whether a stored graph may be older than its source tree, and where a
// repository keeps its store.
#pragma once

#include <string>
#include <string_view>

#include "io/walk_rules.h"

namespace tarnwick {

inline constexpr std::string_view default_gmap_dir_inside = store_folder_path;

// The repository path joined with ".ai/tarnwick" (no doubled separator when
// the path already ends in one). Neither created nor checked.
std::string default_gmap_dir(std::string_view repo_path);

// True when "manifest.json" in `gmap_dir` is missing, unreadable, unparsable
// or of another engine version, or when any file under `repo_path`, or any
// directory there (`repo_path` itself included), was modified strictly later
// than it: a directory's time shows an entry added, removed or renamed in it.
// It passes over exactly the folders a build's walk passes over
// (walk_rules: the skipped names, regions by name, by the root .gitignore
// and of bundle files, the store and the engine's folder holding nothing
// else), the directory `gmap_dir` itself, and links. Never fails;
// unreadable parts of the tree are passed over.
bool is_stale(const std::string& gmap_dir, const std::string& repo_path);

}  // namespace tarnwick
