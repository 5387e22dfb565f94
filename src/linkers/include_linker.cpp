#include "linkers/include_linker.h"

#include <unordered_map>

#include "base/stop_check.h"
#include "model/position.h"

namespace tarnwick {
namespace {

std::string_view folder_of_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Files read backwards, one segment at a time: every tail of a path
// (c.h, b/c.h, a/b/c.h) is one entry, reached from the entry of the tail one
// segment shorter, so all tails of all paths take space in proportion to the
// paths, and a lookup walks the include's own segments only.
struct PathTails {
    struct Step {
        std::size_t from = 0;
        std::string segment;
        bool operator==(const Step&) const = default;
    };
    struct StepHash {
        std::size_t operator()(const Step& step) const {
            return std::hash<std::string>{}(step.segment) * 31u ^ std::hash<std::size_t>{}(step.from);
        }
    };
    std::unordered_map<Step, std::size_t, StepHash> next;
    // Per entry: the one module whose file has that tail; none when several.
    std::vector<std::optional<NodeId>> module{std::nullopt};
};

void add_tails(PathTails& tails, std::string_view path, NodeId module) {
    std::size_t at = 0;
    const std::vector<std::string_view> segments = split_text(path, "/");
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        auto [entry, inserted] = tails.next.try_emplace(PathTails::Step{at, std::string(*segment)}, tails.module.size());
        if (inserted) {
            tails.module.emplace_back(module);
        } else if (tails.module[entry->second] != module) {
            tails.module[entry->second] = std::nullopt;
        }
        at = entry->second;
    }
}

std::optional<NodeId> module_by_tail(const PathTails& tails, std::string_view path) {
    std::size_t at = 0;
    const std::vector<std::string_view> segments = split_text(path, "/");
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        const auto entry = tails.next.find(PathTails::Step{at, std::string(*segment)});
        if (entry == tails.next.end()) return std::nullopt;
        at = entry->second;
    }
    return tails.module[at];
}

// The group's files: each path to its module, every tail of the paths, and
// the folder of each module's file.
struct GroupFiles {
    std::unordered_map<std::string, NodeId> module_of_path;
    std::unordered_map<NodeId, std::string> folder_of_module;
    PathTails tails;
};

GroupFiles group_files(const RepoGraph& graph) {
    GroupFiles files;
    for (const Node& node : graph.nodes) {
        const auto kind = graph.nav.kinds.find(node.id);
        if (kind == graph.nav.kinds.end() || kind->second != node_kind::MODULE) continue;
        for (std::string& path : position_files(node.cells)) {
            files.folder_of_module.try_emplace(node.id, folder_of_path(path));
            add_tails(files.tails, path, node.id);
            files.module_of_path.try_emplace(std::move(path), node.id);
        }
    }
    return files;
}

std::optional<NodeId> included_module(const GroupFiles& files, NodeId importer, std::string_view include) {
    // An absolute path names a place on the building machine, never a file
    // of the repository.
    if (include.starts_with('/')) return std::nullopt;
    const auto folder = files.folder_of_module.find(importer);
    if (folder == files.folder_of_module.end()) return std::nullopt;
    if (const auto path = include_path_from(folder->second, include)) {
        if (const auto hit = files.module_of_path.find(*path); hit != files.module_of_path.end()) return hit->second;
    }
    // A path that climbs out of its folder names a place, not a tail.
    for (const std::string_view segment : split_text(include, "/"))
        if (segment == "..") return std::nullopt;
    const auto plain = include_path_from("", include);
    if (!plain) return std::nullopt;
    return module_by_tail(files.tails, *plain);
}

}  // namespace

std::optional<std::string> include_path_from(std::string_view folder, std::string_view include) {
    std::vector<std::string_view> kept = folder.empty() ? std::vector<std::string_view>() : split_text(folder, "/");
    for (const std::string_view segment : split_text(include, "/")) {
        if (segment.empty() || segment == ".") continue;
        if (segment != "..") {
            kept.push_back(segment);
        } else if (kept.empty()) {
            return std::nullopt;
        } else {
            kept.pop_back();
        }
    }
    if (kept.empty()) return std::nullopt;
    std::string path;
    for (const std::string_view segment : kept) {
        if (!path.empty()) path += '/';
        path += segment;
    }
    return path;
}

void resolve_include_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    if (imports.empty()) return;
    const GroupFiles files = group_files(graph);
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        const auto* include = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !include) continue;
        if (const auto target = included_module(files, *importer, include->path))
            push_import_edge(graph, *importer, *target);
    }
}

RepoGraph link_c_family(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_include_imports);
}

}  // namespace tarnwick
