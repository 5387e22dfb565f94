#include "engine/build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <new>
#include <utility>

#include "base/drop_later.h"
#include "base/resource_shortage.h"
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

RepositoryBuild build_walked_repository(const OpenDirectory& root, WalkOutput walk, ParseCache* cache,
                                        ParseSourceFn parse, StopCheckFn stop,
                                        const std::function<void()>& cache_settled = {}) {
    const std::string repo_canonical = "file://" + root.path;
    const RepoId repo = content_hash(repo_canonical);
    const std::string go_module = go_module_prefix(root);
    if (cache != nullptr) ensure_cache_context(*cache, repo_canonical, go_module);

    if (stop_requested(stop)) return RepositoryBuild{{}, {}, true};
    const std::string repo_folder = repository_folder_name(root.path);
    LanguageGraphs languages = build_language_graphs(std::move(walk.sources), repo, go_module, cache, parse, stop,
                                                     cache_settled, repo_folder);
    // Unreadable sources failed first, when the walk read them.
    std::vector<std::string> errors = std::move(walk.failures);
    errors.insert(errors.end(), std::make_move_iterator(languages.errors.begin()),
                  std::make_move_iterator(languages.errors.end()));
    RepositoryBuild out{std::move(languages.graphs), std::move(errors), languages.stopped};
    if (out.stopped) return out;
    if (!walk.regions.empty()) {
        if (auto regions = build_regions_graph(walk.regions, repo)) out.graphs.push_back(std::move(*regions));
    }
    if (auto docs = build_documentation_graph(std::move(walk.markdown), root, repo)) {
        out.graphs.push_back(std::move(*docs));
    }
    return out;
}

RepositoryBuild build_repository(const OpenDirectory& root, ParseCache* cache, ParseSourceFn parse,
                                 StopCheckFn stop = nullptr) {
    return build_walked_repository(root, walk_repository(root, stop), cache, parse, stop);
}

// The cross-stack resolvers, the post-link pass, and the two totals.
Result<GenerateOutput> finish_build(std::vector<RepoGraph> graphs, std::vector<std::string> errors,
                                    StopCheckFn stop = nullptr) {
    GenerateOutput output;
    output.merged.graphs = std::move(graphs);
    // The resolvers and the post-link pass ask it from their loops.
    const ActiveStopCheck asked_by_passes(stop);
    // A stopped build returns at once; its graph is freed later.
    const auto stopped = [&output] {
        drop_later(std::move(output.merged));
        return fail(std::string(build_interrupted_text));
    };
    if (stop_requested(stop)) return stopped();
    resolve_cross_stack(output.merged);
    if (stop_requested(stop)) return stopped();
    post_link_pass(output.merged);
    if (stop_requested(stop)) return stopped();
    for (const RepoGraph& graph : output.merged.graphs) {
        output.node_count += graph.nodes.size();
        output.edge_count += graph.edges.size();
    }
    output.edge_count += output.merged.cross_edges.size();
    output.errors = std::move(errors);
    return output;
}

// Errors of the repository's open that mean there is no such directory.
bool names_no_directory(int error_number) {
    return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP ||
           error_number == ENAMETOOLONG;
}

Unexpected<std::string> repository_failure(const std::string& repo_path, int error_number) {
    throw_if_resource_shortage(error_number, repo_path);
    if (names_no_directory(error_number)) return fail(not_a_directory(repo_path));
    return fail("cannot list directory: " + file_error_text(repo_path, error_number));
}

}  // namespace

Result<OpenDirectory> open_repository(const std::string& repo_path) {
    if (contains_nul(repo_path)) return fail(not_a_directory(repo_path));
    // O_NONBLOCK: a FIFO under the name must not hold the build (it is
    // refused as no directory all the same).
    const int fd = ::open(repo_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return repository_failure(repo_path, errno);
    OpenDirectory root(fd, repo_path);
    // The walk lists a directory through "." of its descriptor, which also
    // needs the right to search it: a root readable but not searchable is
    // refused here rather than walked as empty.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return repository_failure(repo_path, errno);
    ::close(listing);
    return root;
}

Result<GenerateOutput> generate_with_cache(const OpenDirectory& root, ParseCache* cache, ParseSourceFn parse,
                                           StopCheckFn stop) {
    RepositoryBuild built = build_repository(root, cache, parse, stop);
    if (built.stopped) return fail(std::string(build_interrupted_text));
    return finish_build(std::move(built.graphs), std::move(built.errors), stop);
}

Result<GenerateOutput> generate_full(const OpenDirectory& root, ParseSourceFn parse, StopCheckFn stop) {
    return generate_with_cache(root, nullptr, parse, stop);
}

Result<GenerateOutput> generate_full(const std::string& repo_path, ParseSourceFn parse, StopCheckFn stop) {
    auto root = open_repository(repo_path);
    if (!root.ok()) return fail(root.error());
    return generate_full(*root, parse, stop);
}

Result<GenerateOutput> generate_incremental(const OpenDirectory& root, ParseSourceFn parse, StopCheckFn stop,
                                           CacheStepFn cache_step) {
    std::optional<StoredCacheFile> stored;
    // The cache is read and decoded on a thread of its own while the
    // repository is walked: the two read different files, and nothing of the
    // cache is looked at before the walk is done. The stop check runs on this
    // thread only. The thread holds a few descriptors while the walk runs;
    // when the two together find none left, the walk's shortage ends the
    // build (a future of std::async is joined however the frame is left).
    // A thread the system cannot start (it has no room for one) leaves the
    // step to this thread when its result is asked for.
    std::future<ParseCache> loading = std::async(std::launch::async | std::launch::deferred,
                                                 [&root, &stored] { return load_parse_cache(root, &stored); });
    WalkOutput walk = walk_repository(root, stop);
    ParseCache cache = loading.get();
    if (!cache.journal_refused.empty()) {
        print_diagnostic("[incremental] warning: parse cache journal not read: " + cache.journal_refused);
    }
    // The encodings of the files parsed again (every file, for a first
    // build: about four bytes per byte of source) wait for the save on disk.
    use_cache_scratch(cache, root);
    // Once the cache holds what this build leaves in it, it is written under
    // its temporary name on a thread of its own while the build links; it
    // is moved into place only when the build succeeds, so a failed or
    // interrupted build leaves the old cache as it was.
    std::future<Result<PendingCacheWrite>> writing;
    const auto start_writing = [&] {
        writing = std::async(std::launch::async | std::launch::deferred,
                             [&cache, &root, &stored] { return write_parse_cache_file(cache, root, stored); });
    };
    RepositoryBuild built = build_walked_repository(root, std::move(walk), &cache, parse, stop, start_writing);
    auto output = built.stopped ? Result<GenerateOutput>(fail(std::string(build_interrupted_text)))
                                : finish_build(std::move(built.graphs), std::move(built.errors), stop);
    // Joined before anything returns: the thread reads the cache. A file
    // written for a build that failed is dropped here, unused.
    std::optional<Result<PendingCacheWrite>> written;
    if (writing.valid()) written = writing.get();
    if (!output.ok()) return output;
    if (!written) written = write_parse_cache_file(cache, root, stored);
    auto saved = written->ok() ? finish_parse_cache_file(cache, std::move(*written).value(), cache_step)
                               : Result<Unit>(fail(written->error()));
    if (!saved.ok()) {
        // Running short is the process's failure, not the cache's: the
        // build ends as when its walk runs short, and no store is saved.
        throw_if_resource_shortage(system_error_number(saved.error()), system_failure_path(saved.error()));
        print_diagnostic("[incremental] warning: failed to save parse cache: " + saved.error());
    }
    return output;
}

Result<GenerateOutput> generate_incremental(const std::string& repo_path, ParseSourceFn parse, StopCheckFn stop) {
    auto root = open_repository(repo_path);
    if (!root.ok()) return fail(root.error());
    return generate_incremental(*root, parse, stop);
}

Result<GenerateOutput> generate_paths(const std::vector<std::string>& repo_paths, ParseSourceFn parse,
                                      StopCheckFn stop) {
    std::vector<RepoGraph> graphs;
    std::vector<std::string> errors;
    for (const std::string& path : repo_paths) {
        auto root = open_repository(path);
        if (!root.ok()) {
            errors.push_back(std::move(root).error());
            continue;
        }
        RepositoryBuild built = build_repository(*root, nullptr, parse, stop);
        if (built.stopped) return fail(std::string(build_interrupted_text));
        graphs.insert(graphs.end(), std::make_move_iterator(built.graphs.begin()),
                      std::make_move_iterator(built.graphs.end()));
        errors.insert(errors.end(), std::make_move_iterator(built.errors.begin()),
                      std::make_move_iterator(built.errors.end()));
    }
    if (graphs.empty()) {
        const std::string head = "no graphs produced from " + std::to_string(repo_paths.size()) + " paths";
        if (errors.empty()) return fail(head + ": no file in them gave a node");
        return fail(head + "; first error: " + errors.front());
    }
    return finish_build(std::move(graphs), std::move(errors), stop);
}

Result<FileParse> parse_file(std::string_view source, std::string_view path,
                             std::string_view language, RepoId repo, StopCheckFn stop, const ParseWorkRule& rule) {
    // Memory the system refuses is no fault of the text: as in a build, it
    // is a shortage naming the file, not the file's parse error.
    try {
        auto parsed = parse_source_under(rule, SharedText(source), path, language, repo, "", stop);
        if (!parsed.ok() && is_parse_out_of_memory(parsed.error())) throw_resource_shortage(ENOMEM, path);
        return parsed;
    } catch (const std::bad_alloc&) {
        throw_resource_shortage(ENOMEM, path);
    }
}

}  // namespace tarnwick
