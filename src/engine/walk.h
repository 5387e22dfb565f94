// The repository walk: which files a build reads, which directories it only
// records (build output and copied dependency trees), and the markdown files
// that feed the documentation graph; beside it the go.mod module path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/dispatch.h"
#include "io/file_layer.h"
#include "io/walk_rules.h"
#include "model/records.h"

namespace tarnwick {

// Relative paths join components with '/' and are valid UTF-8: each name as
// file_name_text writes it (a byte that is not UTF-8 as "%HH"), so names
// that differ only in such bytes stay apart.
struct SourceFile {
    std::string rel_path;
    SharedText text;  // the whole file as read, not necessarily valid UTF-8; the CODE cells of its nodes share it
};

struct MarkdownFile {
    std::string rel_path;
    std::string text;  // the whole file, at most max_markdown_bytes; bytes that are not UTF-8 become U+FFFD
};

// A directory recorded instead of entered.
struct Region {
    std::string rel_path;
    std::string name;       // the directory's own name
    std::string_view kind;  // region_build_output or region_vendored
};

// Each list in walk order: directory entries in ascending byte order of their
// names, depth first, a directory's contents before its next sibling.
struct WalkOutput {
    std::vector<SourceFile> sources;
    std::vector<Region> regions;
    std::vector<MarkdownFile> markdown;
    std::vector<std::string> failures;  // "{rel_path}: {reason}" of sources that could not be read
};

inline constexpr std::size_t max_markdown_bytes = 500000;
// The parser addresses text with 32-bit offsets; a longer source is a read
// failure rather than an allocation of its whole size.
inline constexpr std::size_t max_source_bytes = 0xFFFFFFFF;

// What the walk passes over or records as a region follows walk_rules: the
// skipped names, the regions by name, by the root .gitignore (read as bytes,
// line by line) and of hashed bundle files, and the engine's own folders.
// Never fails for the repository's content: a source that cannot be read
// (or held in memory) is listed in failures; whatever cannot be listed is
// left out silently. Every entry is opened through the directory the walk
// holds, and a file is read without following a link: a link is followed
// only to a target inside the repository, as found when it is resolved
// step by step through descriptors. A directory reached directly and
// through links is walked under each name, except that a link back up the
// current descent path (a cycle) is not entered, one directory is entered
// through links at most four times, links within links are entered at most
// 256 deep, and the whole walk enters at most 2,000 directories through
// links or below a directory entered through one; past those bounds a link
// costs no listing of its target. Directories are walked through
// descriptors, so a tree deeper than the system's path limit is walked
// whole. `stop` is asked before each directory (and every 256 entries);
// once it says stop the walk ends with an empty output.
// Running short of descriptors or memory is no fault of the content: it
// throws ResourceShortage instead of leaving entries out.
WalkOutput walk_repository(const OpenDirectory& root, StopCheckFn stop = nullptr);
// The same for a root given by path (nothing when it cannot be opened).
WalkOutput walk_repository(const std::string& root, StopCheckFn stop = nullptr);

// The module path of the root go.mod's module directive (go_mod_module), or
// the empty text; go.mod is read as the walk reads files.
std::string go_module_prefix(const OpenDirectory& root);
std::string go_module_prefix(const std::string& root);

// The extension is .yaml or .yml (as written: .YAML is not one).
bool has_yaml_extension(std::string_view rel_path);

// Dockerfile, dockerfile.prod, api.Dockerfile, .dockerfile (name after the
// last '/', ASCII case-insensitive).
bool is_dockerfile_name(std::string_view rel_path);

// The name after the last '/' is ".env" or starts with ".env.".
bool is_dotenv_name(std::string_view rel_path);

// The text after the last '/' (the whole text when there is none).
std::string_view file_name_of(std::string_view rel_path);

// The text before the last '/' (empty when there is none): the file's folder.
std::string_view folder_of(std::string_view rel_path);

// The name of the repository's own folder as its parent lists it, from the
// path the build was given: ".", "./svc", "svc/" and "/work/svc/." name the
// folders they lead to (relative paths from the working directory, links
// not followed). Empty for the file system's root. Written as the walk
// writes names (file_name_text).
std::string repository_folder_name(std::string_view repo_path);

}  // namespace tarnwick
