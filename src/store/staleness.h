// Whether a stored graph may be older than its source tree, and where a
// repository keeps its store.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view default_gmap_dir_inside = ".ai/tarnwick";

// The repository path joined with ".ai/tarnwick" (no doubled separator when
// the path already ends in one). Neither created nor checked.
std::string default_gmap_dir(std::string_view repo_path);

// True when "manifest.json" in `gmap_dir` is missing, unreadable, unparsable
// or of another engine version, or when any file under `repo_path` (outside
// the skipped directories, not through links) was modified strictly later
// than it. Never fails; unreadable parts of the tree are passed over.
bool is_stale(const std::string& gmap_dir, const std::string& repo_path);

}  // namespace tarnwick
