// The per-repository heart of a build: every walked file becomes a per-file
// result or one failure text, the results are grouped by language or
// configuration kind, and each group is linked into one repository graph.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dispatch.h"
#include "engine/parse_cache.h"
#include "engine/walk.h"
#include "extractors/extractor_output.h"
#include "linkers/go_ruby_linkers.h"
#include "linkers/rust_linker.h"
#include "model/repo_graph.h"

namespace tarnwick {

struct LanguageGraphs {
    std::vector<RepoGraph> graphs;     // groups in ascending name order, then the
                                      // TypeScript family, then the proto graph
    std::vector<std::string> errors;  // per-file failure texts in file order
    bool stopped = false;             // the stop check ended the build; the rest is partial
};

// Per-file results by group name; std::map keeps the names in byte order.
using GroupedParses = std::map<std::string, std::vector<FileParse>, std::less<>>;

// With a cache: unchanged code files are reused, fresh results inserted,
// entries of files not seen evicted, and one "[incremental]" line printed.
// parse is the parse stage (parse_source outside of tests); stop is asked
// before each file and each group's linking. cache_settled, when given, is
// called once the cache holds what this build leaves in it, before the
// linking, which does not touch the cache. repo_folder is the name of the
// repository's own folder (repository_folder_name).
LanguageGraphs build_language_graphs(std::vector<SourceFile> files, RepoId repo,
                                     std::string_view go_module_path, ParseCache* cache,
                                     ParseSourceFn parse = parse_source, StopCheckFn stop = nullptr,
                                     const std::function<void()>& cache_settled = {},
                                     std::string_view repo_folder = {});

// The language of a code file (one that goes to a parser and the code
// extractors); none for configuration files, .proto files and files the
// build ignores.
std::optional<std::string_view> code_language_of(std::string_view rel_path);

// The code extractors in their fixed order on one parsed code file, each
// output appended to `parse` as it comes (the imports cell is not attached
// here).
void run_code_extractors(FileParse& parse, const SourceFile& file, std::string_view language,
                         NodeId module_id, RepoId repo);

// Inserts every names/qnames/kinds/parents entry of source (source wins) and
// appends its children lists to target's.
void merge_code_nav(CodeNav& target, CodeNav source);

// One configuration file's result: a MODULE node without cells followed by
// the extractors' nodes, edges and navs in call order.
void build_config_parse(std::string_view group, std::string_view rel_path, NodeId module_id,
                        RepoId repo, std::vector<ExtractorOutput> outputs, GroupedParses& groups);

// What the linkers read of the repository beside the parses: the module
// path of the root go.mod ("" without one), which decides how Go imports are
// read, and the crates its Cargo.toml files declare, which Rust paths start
// at.
struct LinkContext {
    std::string_view go_module_path;
    std::vector<GoModule> go_mods;
    std::vector<RustCrate> rust_crates;
};

// Links each group with its linker and returns the graphs in their fixed
// order; none once stop asked to end.
std::vector<RepoGraph> link_language_groups(GroupedParses groups, std::vector<FileParse> proto_parses,
                                           RepoId repo, const LinkContext& context, StopCheckFn stop = nullptr);

}  // namespace tarnwick
