// The build entries: one repository (with or without the parse cache), a list
// of repositories, or one source text on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/dispatch.h"
#include "engine/parse_cache.h"
#include "io/file_layer.h"
#include "model/repo_graph.h"

namespace tarnwick {

struct GenerateOutput {
    MergedGraph merged;
    std::vector<std::string> errors;  // per-file failure texts, in the order they arose
    std::uint64_t node_count = 0;     // node records of all graphs
    std::uint64_t edge_count = 0;     // edge records of all graphs plus the cross edges
};

// Opens the repository a build reads, once: the walk, the small inputs, the
// parse cache and the store that follow all go through this descriptor, so
// a path that is a link retargeted during the build cannot mix two trees.
// "not a directory: {}" when repo_path names no directory (a text with a
// NUL byte names none); "cannot list directory: {}: {reason}" for one that
// cannot be listed (no permission): a build of it would be empty, not the
// repository's graph. Running out of descriptors or memory throws
// ResourceShortage. Nothing may touch the repository before this passed.
Result<OpenDirectory> open_repository(const std::string& repo_path);

// The failure text of a build that its stop check ended.
inline constexpr std::string_view build_interrupted_text = "build interrupted";

// The build of the repository open as `root` (root.path, as the caller
// passed it, makes the RepoId); by path, open_repository's failure first.
// parse is the parse stage of every code file (parse_source outside of
// tests). When stop ends the build, it fails with build_interrupted_text.
// Running out of descriptors or memory (in the walk, a read or a parse)
// is no failure of one file: it throws ResourceShortage, and nothing of
// the build is kept or saved.
Result<GenerateOutput> generate_full(const OpenDirectory& root, ParseSourceFn parse = parse_source,
                                     StopCheckFn stop = nullptr);
Result<GenerateOutput> generate_full(const std::string& repo_path,
                                     ParseSourceFn parse = parse_source, StopCheckFn stop = nullptr);

// The same with the parse cache of <repo>/.ai/tarnwick: loaded first, saved
// after a successful build (a failed save is only warned about, but one
// that runs short of descriptors or memory throws ResourceShortage); an
// interrupted build, or one that ran short, leaves the cache files as they
// were. cache_step sees each step of the save (tests only).
Result<GenerateOutput> generate_incremental(const OpenDirectory& root, ParseSourceFn parse = parse_source,
                                            StopCheckFn stop = nullptr, CacheStepFn cache_step = nullptr);
Result<GenerateOutput> generate_incremental(const std::string& repo_path,
                                            ParseSourceFn parse = parse_source,
                                            StopCheckFn stop = nullptr);

// cache may be null (no cache).
Result<GenerateOutput> generate_with_cache(const OpenDirectory& root, ParseCache* cache,
                                           ParseSourceFn parse = parse_source, StopCheckFn stop = nullptr);

// Every path built as generate_full does, each with its own RepoId; the
// cross-stack resolvers and the post-link pass run once over all of them.
// A path open_repository refuses is one failure text and the others are
// built.
Result<GenerateOutput> generate_paths(const std::vector<std::string>& repo_paths,
                                      ParseSourceFn parse = parse_source, StopCheckFn stop = nullptr);

// The language dispatch alone (no extractors, no imports cell, no cache),
// under `rule`'s work bound, asking `stop` from inside the parse. Memory
// the system refuses during the parse throws ResourceShortage ("out of
// memory: {path}"); a parse over its budget or its work bound stays the
// text's failure.
Result<FileParse> parse_file(std::string_view source, std::string_view path,
                             std::string_view language, RepoId repo, StopCheckFn stop = nullptr,
                             const ParseWorkRule& rule = parse_work_rule);

}  // namespace tarnwick
