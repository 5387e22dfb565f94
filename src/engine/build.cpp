#include "engine/build.h"

#include <functional>
#include <future>
#include <utility>

#include "engine/build_loop.h"
#include "engine/diagnostics.h"
#include "engine/dispatch.h"
#include "engine/doc_graph.h"
#include "engine/post_link.h"
#include "engine/regions_graph.h"
#include "engine/walk.h"
#include "io/file_layer.h"
#include "resolvers/resolvers.h"

namespace tarnwick {
namespace {

std::string not_a_directory(const std::string& path) { return "not a directory: " + path; }

// The graphs of one repository in their fixed order: language groups, then
// the regions graph, then the documentation graph.
struct RepositoryBuild {
    std::vector<RepoGraph> graphs;
    std::vector<std::string> errors;
    bool stopped = false;
};

RepositoryBuild build_walked_repository(const std::string& repo_path, WalkOutput walk, ParseCache* cache,
                                        ParseSourceFn parse, StopCheckFn stop,
                                        const std::function<void()>& cache_settled = {}) {
    const std::string repo_canonical = "file://" + repo_path;
    const RepoId repo = content_hash(repo_canonical);
    const std::string go_module = go_module_prefix(repo_path);
    if (cache != nullptr) ensure_cache_context(*cache, repo_canonical, go_module);

    if (stop_requested(stop)) return RepositoryBuild{{}, {}, true};
    LanguageGraphs languages =
        build_language_graphs(std::move(walk.sources), repo, go_module, cache, parse, stop, cache_settled);
    // Unreadable sources failed first, when the walk read them.
    std::vector<std::string> errors = std::move(walk.failures);
    errors.insert(errors.end(), std::make_move_iterator(languages.errors.begin()),
                  std::make_move_iterator(languages.errors.end()));
    RepositoryBuild out{std::move(languages.graphs), std::move(errors), languages.stopped};
    if (out.stopped) return out;
    if (!walk.regions.empty()) {
        if (auto regions = build_regions_graph(walk.regions, repo)) out.graphs.push_back(std::move(*regions));
    }
    if (auto docs = build_documentation_graph(std::move(walk.markdown), repo_path, repo)) {
        out.graphs.push_back(std::move(*docs));
    }
    return out;
}

RepositoryBuild build_repository(const std::string& repo_path, ParseCache* cache, ParseSourceFn parse,
                                 StopCheckFn stop = nullptr) {
    return build_walked_repository(repo_path, walk_repository(repo_path, stop), cache, parse, stop);
}

// The cross-stack resolvers, the post-link pass, and the two totals.
Result<GenerateOutput> finish_build(std::vector<RepoGraph> graphs, std::vector<std::string> errors,
                                    StopCheckFn stop = nullptr) {
    GenerateOutput output;
    output.merged.graphs = std::move(graphs);
    if (stop_requested(stop)) return fail(std::string(build_interrupted_text));
    resolve_cross_stack(output.merged);
    if (stop_requested(stop)) return fail(std::string(build_interrupted_text));
    post_link_pass(output.merged);
    if (stop_requested(stop)) return fail(std::string(build_interrupted_text));
    for (const RepoGraph& graph : output.merged.graphs) {
        output.node_count += graph.nodes.size();
        output.edge_count += graph.edges.size();
    }
    output.edge_count += output.merged.cross_edges.size();
    output.errors = std::move(errors);
    return output;
}

}  // namespace

Result<Unit> check_repository_path(const std::string& repo_path) {
    if (!is_existing_directory(repo_path)) return fail(not_a_directory(repo_path));
    return Unit{};
}

Result<GenerateOutput> generate_with_cache(const std::string& repo_path, ParseCache* cache,
                                           ParseSourceFn parse, StopCheckFn stop) {
    if (!is_existing_directory(repo_path)) return fail(not_a_directory(repo_path));
    RepositoryBuild built = build_repository(repo_path, cache, parse, stop);
    if (built.stopped) return fail(std::string(build_interrupted_text));
    return finish_build(std::move(built.graphs), std::move(built.errors), stop);
}

Result<GenerateOutput> generate_full(const std::string& repo_path, ParseSourceFn parse,
                                     StopCheckFn stop) {
    return generate_with_cache(repo_path, nullptr, parse, stop);
}

Result<GenerateOutput> generate_incremental(const std::string& repo_path, ParseSourceFn parse,
                                            StopCheckFn stop) {
    if (auto checked = check_repository_path(repo_path); !checked.ok()) return fail(checked.error());
    std::optional<StoredCacheFile> stored;
    // The cache is read and decoded on a thread of its own while the
    // repository is walked: the two read different files, and nothing of the
    // cache is looked at before the walk is done. The stop check runs on this
    // thread only.
    std::future<ParseCache> loading =
        std::async(std::launch::async, [&repo_path, &stored] { return load_parse_cache(repo_path, &stored); });
    WalkOutput walk = walk_repository(repo_path, stop);
    ParseCache cache = loading.get();
    // The encodings of the files parsed again (every file, for a first
    // build: about four bytes per byte of source) wait for the save on disk.
    use_cache_scratch(cache, repo_path);
    // Once the cache holds what this build leaves in it, it is written under
    // its temporary name on a thread of its own while the build links; it
    // is moved into place only when the build succeeds, so a failed or
    // interrupted build leaves the old cache as it was.
    std::future<Result<std::optional<AtomicFileWrite>>> writing;
    const auto start_writing = [&] {
        writing = std::async(std::launch::async,
                             [&cache, &repo_path, &stored] { return write_parse_cache_file(cache, repo_path, stored); });
    };
    RepositoryBuild built = build_walked_repository(repo_path, std::move(walk), &cache, parse, stop, start_writing);
    auto output = built.stopped ? Result<GenerateOutput>(fail(std::string(build_interrupted_text)))
                                : finish_build(std::move(built.graphs), std::move(built.errors), stop);
    // Joined before anything returns: the thread reads the cache. A file
    // written for a build that failed is dropped here, unused.
    std::optional<Result<std::optional<AtomicFileWrite>>> written;
    if (writing.valid()) written = writing.get();
    if (!output.ok()) return output;
    if (!written) written = write_parse_cache_file(cache, repo_path, stored);
    auto saved = written->ok() ? finish_parse_cache_file(std::move(*written).value())
                               : Result<Unit>(fail(written->error()));
    if (!saved.ok()) print_diagnostic("[incremental] warning: failed to save parse cache: " + saved.error());
    return output;
}

Result<GenerateOutput> generate_paths(const std::vector<std::string>& repo_paths,
                                      StopCheckFn stop) {
    std::vector<RepoGraph> graphs;
    std::vector<std::string> errors;
    for (const std::string& path : repo_paths) {
        if (!is_existing_directory(path)) {
            errors.push_back(not_a_directory(path));
            continue;
        }
        RepositoryBuild built = build_repository(path, nullptr, parse_source, stop);
        if (built.stopped) return fail(std::string(build_interrupted_text));
        graphs.insert(graphs.end(), std::make_move_iterator(built.graphs.begin()),
                      std::make_move_iterator(built.graphs.end()));
        errors.insert(errors.end(), std::make_move_iterator(built.errors.begin()),
                      std::make_move_iterator(built.errors.end()));
    }
    if (graphs.empty()) {
        return fail("no graphs produced from " + std::to_string(repo_paths.size()) +
                    " paths; first error: " + (errors.empty() ? std::string() : errors.front()));
    }
    return finish_build(std::move(graphs), std::move(errors), stop);
}

Result<FileParse> parse_file(std::string_view source, std::string_view path,
                             std::string_view language, RepoId repo) {
    return parse_source(SharedText(source), path, language, repo, "");
}

}  // namespace tarnwick
