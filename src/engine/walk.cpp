#include "engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <cstdlib>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "code-domain/file_layer.h"
#include "code-domain/text_helpers.h"
#include "engine/language.h"
#include "engine/utf8_text.h"
#include "parsers/code/extractors/packages.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 5> skipped_names{".git", ".svn", ".hg", ".idea", ".vscode"};
constexpr std::array<std::string_view, 10> build_output_names{
    "out", "dist", "build", ".next", ".nuxt", "target", ".cache", ".angular", "coverage", "__pycache__"};
constexpr std::array<std::string_view, 5> dependency_tree_names{
    "vendor", ".venv", "node_modules", "site-packages", "bower_components"};

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

std::string_view trim(std::string_view text) { return trim_whitespace(text); }

std::string join_path(const std::string& dir, std::string_view name) {
    std::string full = dir;
    if (full.empty() || (full.back() != '/')) full += '/';
    full.append(name);
    return full;
}

// The directory entries of the root .gitignore that the walk honours. As in
// git, an entry with a '/' before its end names one path relative to the
// root; one without applies to a directory of that name at any depth.
struct IgnoreEntries {
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> rooted_paths;
};

IgnoreEntries read_ignore_entries(const std::string& root) {
    IgnoreEntries entries;
    const auto text = read_utf8_head(join_path(root, ".gitignore"), max_line_file_bytes);
    if (!text) return entries;
    std::string_view rest = *text;
    while (const auto raw = next_line(rest)) {
        std::string_view line = trim(*raw);
        if (line.empty() || line.front() == '#' || line.front() == '!') continue;
        if (line.find_first_of("*?[") != std::string_view::npos) continue;
        while (line.ends_with('/')) line.remove_suffix(1);
        if (line.find('/') == std::string_view::npos) {
            if (!line.empty()) entries.names.emplace(line);
            continue;
        }
        while (line.starts_with('/')) line.remove_prefix(1);
        if (!line.empty()) entries.rooted_paths.emplace(line);
    }
    return entries;
}

// Raw entry names of a directory in ascending byte order; empty when it
// cannot be listed.
std::vector<std::string> sorted_entry_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return names;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(handle);
    std::sort(names.begin(), names.end());
    return names;
}

bool is_hex_piece(std::string_view piece) {
    if (piece.size() < 8) return false;
    return std::all_of(piece.begin(), piece.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool is_hashed_asset_name(std::string_view name) {
    const bool asset = name.ends_with(".js") || name.ends_with(".mjs") || name.ends_with(".css") ||
                       name.ends_with(".map");
    if (!asset) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::string_view piece =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (is_hex_piece(piece)) return true;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return false;
}

// A directory holding at least three hashed bundle files of its own is
// build output, whatever its name.
std::optional<std::string_view> detect_bundle_dir(std::optional<std::string_view> kind,
                                                  const std::string& dir) {
    if (kind) return kind;
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return std::nullopt;
    int count = 0;
    while (const dirent* entry = ::readdir(handle)) {
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            regular = ::fstatat(::dirfd(handle), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(info.st_mode);
        }
        if (!regular || !is_hashed_asset_name(utf8_lossy(entry->d_name))) continue;
        if (++count == 3) break;
    }
    ::closedir(handle);
    if (count >= 3) return region_build_output;
    return std::nullopt;
}

bool has_yaml_extension(std::string_view rel_path) {
    const auto ext = path_extension(rel_path);
    return ext && (*ext == "yaml" || *ext == "yml");
}

bool is_selected_source(std::string_view rel_path) {
    return language_for_path(rel_path).has_value() || has_yaml_extension(rel_path) ||
           is_dockerfile_name(rel_path) || is_dotenv_name(rel_path) ||
           is_package_manifest(rel_path);
}

// "{rel_path}: {reason}" from a read failure that names the full path.
std::string read_failure_text(std::string_view rel_path, const std::string& full_path, std::string_view error) {
    std::string_view reason = error;
    if (reason.starts_with(full_path) && reason.substr(full_path.size()).starts_with(": ")) {
        reason.remove_prefix(full_path.size() + 2);
    }
    std::string text(rel_path);
    text.append(": ").append(reason);
    return text;
}

void classify_file(const std::string& full_path, std::string rel_path, WalkOutput& out) {
    if (ascii_lower(rel_path).ends_with(".md")) {
        if (auto text = read_regular_file(full_path, max_markdown_bytes); text.ok()) {
            out.markdown.push_back(MarkdownFile{std::move(rel_path), utf8_lossy(*text)});
            return;
        }
    }
    if (!is_selected_source(rel_path)) return;
    // Read as bytes: a file with a stray Latin-1 byte is parsed like any
    // other, and the parsers keep what they take from it valid UTF-8.
    auto text = read_regular_file(full_path, max_source_bytes);
    if (!text.ok()) {
        out.failures.push_back(read_failure_text(rel_path, full_path, text.error()));
        return;
    }
    out.sources.push_back(SourceFile{std::move(rel_path), adopt_text(std::move(text).value())});
}

std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool lies_under(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

using DirIdentity = std::pair<dev_t, ino_t>;

struct DirFrame {
    std::string path;      // as the file system takes it
    std::string rel_path;  // UTF-8, '/' between components; empty for the root
    std::vector<std::string> names;
    DirIdentity identity;
    std::size_t next = 0;
};

// How often one directory may be entered through a link. A directory reached
// directly and through links is walked under each name, but a tree of links
// that multiplies paths (each level linking twice to the next) would make the
// walk exponential without a bound; four entries through links is more than
// a real repository uses for one directory.
constexpr unsigned max_entries_through_links = 4;

struct WalkContext {
    std::optional<std::string> root_real;
    IgnoreEntries ignored;
    // The directories from the root down to where the walk stands: a link
    // that leads to one of them is a cycle.
    std::set<DirIdentity> on_path;
    std::map<DirIdentity, unsigned> entries_through_links;
};

// Whether the walk enters a directory it has reached: never one on the
// current descent path, and through a link at most the bounded number of
// times.
bool may_enter(WalkContext& context, const DirIdentity& identity, bool through_link) {
    if (context.on_path.contains(identity)) return false;
    return !through_link || ++context.entries_through_links[identity] <= max_entries_through_links;
}

// A link may be followed only when its target stays inside the repository:
// an untrusted tree must not pull in files from elsewhere on the machine.
bool link_target_allowed(const WalkContext& context, const std::string& full_path) {
    if (!context.root_real) return false;
    const auto target = real_path(full_path);
    return target && lies_under(*target, *context.root_real);
}

std::optional<std::string_view> region_kind_by_name(const WalkContext& context, const std::string& rel_path,
                                                    const std::string& name) {
    if (in_table(build_output_names, name)) return region_build_output;
    if (in_table(dependency_tree_names, name)) return region_vendored;
    if (context.ignored.names.contains(name) || context.ignored.rooted_paths.contains(rel_path))
        return region_build_output;
    return std::nullopt;
}

}  // namespace

std::string_view file_name_of(std::string_view rel_path) {
    const std::size_t slash = rel_path.rfind('/');
    return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

bool is_dockerfile_name(std::string_view rel_path) {
    const std::string name = ascii_lower(file_name_of(rel_path));
    if (name == "dockerfile") return true;
    return name.size() > 10 && (name.ends_with(".dockerfile") || name.starts_with("dockerfile."));
}

bool is_dotenv_name(std::string_view rel_path) {
    const std::string_view name = file_name_of(rel_path);
    return name == ".env" || name.starts_with(".env.");
}

WalkOutput walk_repository(const std::string& root) {
    WalkOutput out;
    WalkContext context;
    context.root_real = real_path(root);
    context.ignored = read_ignore_entries(root);
    struct stat root_info {};
    if (::stat(root.c_str(), &root_info) != 0) return out;
    const DirIdentity root_identity{root_info.st_dev, root_info.st_ino};
    context.on_path.insert(root_identity);

    // Depth first, pre-order, with an explicit stack: a deep tree cannot
    // exhaust the native stack.
    std::vector<DirFrame> stack;
    stack.push_back(DirFrame{root, "", sorted_entry_names(root), root_identity, 0});
    while (!stack.empty()) {
        DirFrame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            context.on_path.erase(frame.identity);
            stack.pop_back();
            continue;
        }
        const std::string& raw_name = frame.names[frame.next++];
        std::string name = utf8_lossy(raw_name);
        if (in_table(skipped_names, name)) continue;
        const std::string full_path = join_path(frame.path, raw_name);
        std::string rel_path = frame.rel_path.empty() ? name : frame.rel_path + "/" + name;

        struct stat own {};
        if (::lstat(full_path.c_str(), &own) != 0) continue;
        if (S_ISLNK(own.st_mode) && !link_target_allowed(context, full_path)) continue;
        struct stat info {};
        if (::stat(full_path.c_str(), &info) != 0) continue;  // a broken link

        if (S_ISDIR(info.st_mode)) {
            const auto kind = detect_bundle_dir(region_kind_by_name(context, rel_path, name), full_path);
            if (kind) {
                out.regions.push_back(Region{std::move(rel_path), std::move(name), *kind});
                continue;
            }
            const DirIdentity identity{info.st_dev, info.st_ino};
            if (!may_enter(context, identity, S_ISLNK(own.st_mode))) continue;
            context.on_path.insert(identity);
            std::vector<std::string> names = sorted_entry_names(full_path);
            stack.push_back(DirFrame{full_path, std::move(rel_path), std::move(names), identity, 0});
        } else if (S_ISREG(info.st_mode)) {
            classify_file(full_path, std::move(rel_path), out);
        }
    }
    return out;
}

std::string go_module_prefix(const std::string& root) {
    const auto text = read_utf8_head(join_path(root, "go.mod"), max_line_file_bytes);
    if (!text) return {};
    std::string_view rest = *text;
    while (const auto raw = next_line(rest)) {
        const std::string_view line = trim(*raw);
        if (line.size() >= 7 && line.starts_with("module ")) return std::string(trim(line.substr(7)));
    }
    return {};
}

}  // namespace tarnwick
