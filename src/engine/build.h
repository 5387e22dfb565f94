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
#include "model/repo_graph.h"

namespace tarnwick {

struct GenerateOutput {
    MergedGraph merged;
    std::vector<std::string> errors;  // per-file failure texts, in the order they arose
    std::uint64_t node_count = 0;     // node records of all graphs
    std::uint64_t edge_count = 0;     // edge records of all graphs plus the cross edges
};

// "not a directory: {}" when repo_path names no directory (a text with a NUL
// byte names none). Nothing may touch the repository before this passed.
Result<Unit> check_repository_path(const std::string& repo_path);

// The failure text of a build that its stop check ended.
inline constexpr std::string_view build_interrupted_text = "build interrupted";

// "not a directory: {}" when repo_path names no directory. parse is the
// parse stage of every code file (parse_source outside of tests). When stop
// ends the build, it fails with build_interrupted_text.
Result<GenerateOutput> generate_full(const std::string& repo_path,
                                     ParseSourceFn parse = parse_source, StopCheckFn stop = nullptr);

// The same with the parse cache of <repo>/.ai/tarnwick: loaded first, saved
// after a successful build (a failed save is only warned about); an
// interrupted build leaves the cache file as it was.
Result<GenerateOutput> generate_incremental(const std::string& repo_path,
                                            ParseSourceFn parse = parse_source,
                                            StopCheckFn stop = nullptr);

// cache may be null (no cache).
Result<GenerateOutput> generate_with_cache(const std::string& repo_path, ParseCache* cache,
                                           ParseSourceFn parse = parse_source,
                                           StopCheckFn stop = nullptr);

// Every path built as generate_full does, each with its own RepoId; the
// cross-stack resolvers and the post-link pass run once over all of them.
Result<GenerateOutput> generate_paths(const std::vector<std::string>& repo_paths,
                                      StopCheckFn stop = nullptr);

// The language dispatch alone (no extractors, no imports cell, no cache).
Result<FileParse> parse_file(std::string_view source, std::string_view path,
                             std::string_view language, RepoId repo);

}  // namespace tarnwick
