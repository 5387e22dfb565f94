// What a walk of a repository passes over: names skipped whatever they are,
// folders recorded as regions instead of entered (by their name, by the root
// .gitignore, or as folders of hashed bundle files), and the engine's own
// folders. The build's walk and the staleness test both ask these rules, so
// a file the build reads can always make a stored graph stale and a folder
// it never enters never does. Names are the bytes the file system lists;
// a relative path joins them with '/'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarnwick {

inline constexpr std::string_view region_build_output = "build_output";
inline constexpr std::string_view region_vendored = "vendored";

// The file in the repository's root whose plain folder entries make regions.
inline constexpr std::string_view ignore_file_name = ".gitignore";

// The engine's folder in the repository's root and the store inside it,
// where the graph and the parse cache are kept.
inline constexpr std::string_view engine_folder_path = ".ai";
inline constexpr std::string_view store_folder_path = ".ai/tarnwick";

// .git, .svn, .hg, .idea, .vscode: passed over whatever the entry is (a file
// named .git, as in a git worktree, too).
bool is_skipped_name(std::string_view name);

// The folder entries of the root .gitignore. As in git, an entry with a '/'
// before its end names one path from the root; one without names every
// folder of that name at any depth.
struct IgnoreEntries {
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> rooted_paths;
};

// The entries of the .gitignore's bytes, each line on its own (a line feed
// ends it, a carriage return before that is dropped, white space around it
// too): a line holding bytes that are not UTF-8 names the folder of those
// bytes, as git reads it, and costs the other lines nothing. Comments,
// negations and patterns holding '*', '?' or '[' are no entries.
IgnoreEntries ignore_entries_of(std::string_view text);

// The region kind a folder has by its name and path (as the entries hold
// them): the fixed names of build output and dependency trees first, then
// the .gitignore's entries (build output).
std::optional<std::string_view> region_kind_by_name(const IgnoreEntries& ignored, std::string_view rel_path,
                                                    std::string_view name);

// A name of a hashed bundle file (main.3f9a0c1b.js): .js, .mjs, .css or .map
// with a piece of 8 or more hex digits between its dots. A folder (not the
// root) holding bundle_file_count regular files of such names is build
// output whatever its name, so it depends on its own entries.
bool is_hashed_asset_name(std::string_view name);
inline constexpr int bundle_file_count = 3;

// The store is the engine's own and never part of the graph: passed over,
// whatever the .gitignore says. So is the engine's folder while it holds
// nothing but the store (the engine made it): the first build of a tree,
// before the folder exists, and every later one give the same graph. An
// engine's folder holding anything else is walked (or a region) as any
// folder is, and so is every other folder named .ai.
bool is_store_folder(std::string_view rel_path);
bool is_engine_folder(std::string_view rel_path);
// Whether the engine's folder with these entries holds nothing but the store.
bool holds_only_the_store(const std::vector<std::string>& entry_names);

}  // namespace tarnwick
