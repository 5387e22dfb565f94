#include "engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <climits>
#include <map>
#include <cstdlib>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "engine/language.h"
#include "engine/utf8_text.h"
#include "extractors/packages.h"
#include "io/file_layer.h"
#include "text/text_helpers.h"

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

// A listing of the directory open as dir_fd, through a descriptor of its
// own (so the position of dir_fd is untouched); null when it cannot be
// listed.
DIR* open_listing(int dir_fd) {
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* handle = ::fdopendir(fd);
    if (handle == nullptr) ::close(fd);
    return handle;
}

// An entry of a directory listing: its raw name and the type the listing
// gives (DT_UNKNOWN where the file system does not say).
struct ListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of the directory open as dir_fd in ascending byte order of
// their names; empty when it cannot be listed.
std::vector<ListedEntry> sorted_entries(int dir_fd) {
    std::vector<ListedEntry> entries;
    DIR* handle = open_listing(dir_fd);
    if (handle == nullptr) return entries;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(ListedEntry{std::string(name), entry->d_type});
    }
    ::closedir(handle);
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return entries;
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
std::optional<std::string_view> detect_bundle_dir(std::optional<std::string_view> kind, int dir_fd) {
    if (kind) return kind;
    DIR* handle = open_listing(dir_fd);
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

bool is_markdown_name(std::string_view rel_path) {
    return rel_path.size() >= 3 && ascii_equal_ignoring_case(rel_path.substr(rel_path.size() - 3), ".md");
}

bool is_selected_source(std::string_view rel_path) {
    return language_for_path(rel_path).has_value() || has_yaml_extension(rel_path) ||
           is_dockerfile_name(rel_path) || is_dotenv_name(rel_path) ||
           is_package_manifest(rel_path);
}

// What the walk reads a regular file as, by its path: markdown for the
// documentation graph, a source, both or neither.
struct FileWants {
    bool markdown = false;
    bool source = false;
};

FileWants file_wants(std::string_view rel_path) { return {is_markdown_name(rel_path), is_selected_source(rel_path)}; }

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

// The file is `name` in the directory open as dir_fd (at any depth, beyond
// the system's path limit too); full_path names it in messages.
void classify_file(int dir_fd, const std::string& name, const std::string& full_path, std::string rel_path,
                   FileWants wants, WalkOutput& out) {
    if (wants.markdown) {
        if (auto text = read_regular_file_at(dir_fd, name, full_path, max_markdown_bytes); text.ok()) {
            out.markdown.push_back(MarkdownFile{std::move(rel_path), utf8_lossy(*text)});
            return;
        }
    }
    if (!wants.source) return;
    // Read as bytes: a file with a stray Latin-1 byte is parsed like any
    // other, and the parsers keep what they take from it valid UTF-8.
    auto text = read_regular_file_at(dir_fd, name, full_path, max_source_bytes);
    if (!text.ok()) {
        out.failures.push_back(read_failure_text(rel_path, full_path, text.error()));
        return;
    }
    out.sources.push_back(SourceFile{std::move(rel_path), adopt_text(std::move(text).value())});
}

using DirIdentity = std::pair<dev_t, ino_t>;

// An open directory of the walk: descriptors, never path texts, lead from
// one directory to the next, so no path is resolved again per entry and a
// tree deeper than the system's path limit is walked whole.
struct DirFrame {
    int fd = -1;           // -1 while parked (see reopen_parked)
    std::string path;      // root + raw names, for messages only
    std::string rel_path;  // UTF-8, '/' between components; empty for the root
    std::vector<ListedEntry> names{};
    DirIdentity identity{};
    bool through_link = false;  // entered through a link, or below one that was
    bool by_link = false;       // entered through a link of its own name
    std::size_t next = 0;
};

// How often one directory may be entered through a link. A directory reached
// directly and through links is walked under each name, but a tree of links
// that multiplies paths (each level linking twice to the next) would make the
// walk exponential without a bound; four entries through links is more than
// a real repository uses for one directory.
constexpr unsigned max_entries_through_links = 4;

// How many directories the whole walk enters through links or below a
// directory entered through one. Real repositories link a few trees; a
// tree of links whose paths multiply at every level still costs at most
// this many directories more than the tree itself.
constexpr std::size_t max_directories_through_links = 2000;

// The descent keeps the descriptors of this many directories above the
// current one open; those above them are parked and opened again through
// ".." on the way back, so a deep tree needs no descriptor per level.
constexpr std::size_t open_frames_kept = 64;

// A directory a link was entered from stays open (".." of the link's target
// does not lead back to it), so links within links are entered only this
// deep on one path: the walk holds a bounded number of descriptors.
constexpr std::size_t max_links_on_path = 256;

// The stop check is asked before each directory and every this many entries.
constexpr std::size_t entries_between_stop_checks = 256;

struct WalkContext {
    IgnoreEntries ignored;
    // The directories from the root down to where the walk stands: a link
    // that leads to one of them is a cycle.
    std::set<DirIdentity> on_path;
    std::map<DirIdentity, unsigned> entries_through_links;
    std::size_t directories_through_links = 0;
    std::size_t links_on_path = 0;  // directories on the descent path entered through a link
    // Directories known to lie inside the repository (every one the walk
    // entered) or outside it, so each is looked up from only once.
    std::set<DirIdentity> inside;
    std::set<DirIdentity> outside;
};

DirIdentity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Whether the directory open as dir_fd lies inside the repository: its
// parents, followed through "..", reach the root before the file system's
// top. Every directory on the way is remembered either way.
bool directory_inside(WalkContext& context, int dir_fd) {
    std::vector<DirIdentity> chain;
    int current = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    bool found = false;
    while (current >= 0) {
        struct stat info {};
        if (::fstat(current, &info) != 0) break;
        const DirIdentity identity = identity_of(info);
        if (context.inside.contains(identity)) {
            found = true;
            break;
        }
        if (context.outside.contains(identity)) break;
        chain.push_back(identity);
        const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = parent;
        struct stat parent_info {};
        if (current >= 0 && (::fstat(current, &parent_info) != 0 || identity_of(parent_info) == identity)) {
            break;  // the top of the file system
        }
    }
    if (current >= 0) ::close(current);
    (found ? context.inside : context.outside).insert(chain.begin(), chain.end());
    return found;
}

// The directory holding what the link `name` of dir_fd finally names,
// each link on the way resolved through descriptors; -1 when that cannot be
// found or the target is not a plain entry.
int directory_of_link_target(int dir_fd, const std::string& name) {
    int current = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    std::string entry = name;
    for (int hops = 0; current >= 0 && hops < 40; ++hops) {
        struct stat own {};
        if (::fstatat(current, entry.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (!S_ISLNK(own.st_mode)) return current;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlinkat(current, entry.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) break;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        entry = slash == std::string::npos ? target : target.substr(slash + 1);
        if (entry.empty() || entry == "." || entry == "..") break;
        if (slash == std::string::npos) continue;
        const std::string dir = slash == 0 ? "/" : target.substr(0, slash);
        const int next = ::openat(current, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current >= 0) ::close(current);
    return -1;
}

// A link may be followed only when its target stays inside the repository:
// an untrusted tree must not pull in files from elsewhere on the machine.
bool linked_file_inside(WalkContext& context, int dir_fd, const std::string& name) {
    const int holder = directory_of_link_target(dir_fd, name);
    if (holder < 0) return false;
    const bool inside = directory_inside(context, holder);
    ::close(holder);
    return inside;
}

// Whether the walk enters a directory it has reached: never one on the
// current descent path, and through a link at most the bounded number of
// times per directory and in the whole walk.
bool may_enter(WalkContext& context, const DirIdentity& identity, bool by_link, bool through_link) {
    if (context.on_path.contains(identity)) return false;
    if (by_link && context.links_on_path >= max_links_on_path) return false;
    if (by_link && ++context.entries_through_links[identity] > max_entries_through_links) return false;
    if (!through_link) return true;
    return ++context.directories_through_links <= max_directories_through_links;
}

// Opens again the parked directory of `frame` from its child, which was
// entered directly (so ".." is the frame's directory) and is still open.
// False when that is no longer the same directory (it moved meanwhile).
bool reopen_parked(DirFrame& frame, int child_fd) {
    const int fd = ::openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || identity_of(info) != frame.identity) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    frame.fd = fd;
    return true;
}

void close_frame(DirFrame& frame) {
    if (frame.fd >= 0) ::close(frame.fd);
    frame.fd = -1;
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

bool has_yaml_extension(std::string_view rel_path) {
    const auto ext = path_extension(rel_path);
    return ext && (*ext == "yaml" || *ext == "yml");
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

namespace {

// Leaves the directory on top of the stack; the one below it is open again
// afterwards (or ends too, when it cannot be opened again).
void leave_directory(WalkContext& context, std::vector<DirFrame>& stack) {
    DirFrame& done = stack.back();
    context.on_path.erase(done.identity);
    if (done.by_link) --context.links_on_path;
    if (stack.size() >= 2 && stack[stack.size() - 2].fd < 0) {
        DirFrame& parent = stack[stack.size() - 2];
        if (done.fd < 0 || done.by_link || !reopen_parked(parent, done.fd)) parent.next = parent.names.size();
    }
    close_frame(done);
    stack.pop_back();
}

// Enters the directory open as child_fd, parking the descriptor of a
// directory far enough above it (never one a link was entered from: ".."
// of the link's target does not lead back to it).
void enter_directory(WalkContext& context, std::vector<DirFrame>& stack, DirFrame&& child) {
    context.on_path.insert(child.identity);
    context.inside.insert(child.identity);
    if (child.by_link) ++context.links_on_path;
    child.names = sorted_entries(child.fd);
    if (stack.size() >= open_frames_kept) {
        DirFrame& far = stack[stack.size() - open_frames_kept];
        if (far.fd >= 0 && !stack[stack.size() - open_frames_kept + 1].by_link) close_frame(far);
    }
    stack.push_back(std::move(child));
}

// One entry of the directory on top of the stack.
void walk_entry(WalkContext& context, std::vector<DirFrame>& stack, WalkOutput& out) {
    DirFrame& frame = stack.back();
    const ListedEntry& entry = frame.names[frame.next++];
    const std::string& raw_name = entry.name;
    std::string name = utf8_lossy(raw_name);
    if (in_table(skipped_names, name)) return;
    std::string rel_path = frame.rel_path.empty() ? name : frame.rel_path + "/" + name;
    // A plain file the build does not read costs no system call.
    std::optional<FileWants> wants;
    if (entry.type == DT_REG) {
        wants = file_wants(rel_path);
        if (!wants->markdown && !wants->source) return;
    }
    const std::string full_path = join_path(frame.path, raw_name);

    // A directory by its listing is opened without a look first: the open
    // below refuses a link and anything but a directory all the same.
    struct stat own {};
    if (entry.type == DT_DIR) {
        own.st_mode = S_IFDIR;
    } else if (::fstatat(frame.fd, raw_name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    const bool is_link = S_ISLNK(own.st_mode);
    struct stat info = own;
    if (is_link && ::fstatat(frame.fd, raw_name.c_str(), &info, 0) != 0) return;  // a broken link

    if (S_ISREG(info.st_mode)) {
        if (!is_link || linked_file_inside(context, frame.fd, raw_name)) {
            if (!wants) wants = file_wants(rel_path);
            classify_file(frame.fd, raw_name, full_path, std::move(rel_path), *wants, out);
        }
        return;
    }
    if (!S_ISDIR(info.st_mode)) return;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_link ? 0 : O_NOFOLLOW);
    DirFrame child{::openat(frame.fd, raw_name.c_str(), flags), full_path, std::move(rel_path)};
    if (child.fd < 0) {
        // A folder that cannot be entered loses every file below it: that is
        // said, like an unreadable file. One that vanished or turned into
        // something else since the listing is simply not there any more.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            out.failures.push_back(read_failure_text(child.rel_path, full_path, file_error_text(full_path, errno)));
        }
        return;
    }
    struct stat opened {};
    // The entry may have changed since it was looked at; the open one counts.
    if (::fstat(child.fd, &opened) != 0 || (is_link && !directory_inside(context, child.fd))) {
        close_frame(child);
        return;
    }
    if (const auto kind = detect_bundle_dir(region_kind_by_name(context, child.rel_path, name), child.fd)) {
        out.regions.push_back(Region{std::move(child.rel_path), std::move(name), *kind});
        close_frame(child);
        return;
    }
    child.identity = identity_of(opened);
    child.by_link = is_link;
    child.through_link = is_link || frame.through_link;
    if (!may_enter(context, child.identity, child.by_link, child.through_link)) {
        close_frame(child);
        return;
    }
    enter_directory(context, stack, std::move(child));
}

}  // namespace

WalkOutput walk_repository(const std::string& root, StopCheckFn stop) {
    WalkOutput out;
    WalkContext context;
    context.ignored = read_ignore_entries(root);
    if (contains_nul(root)) return out;
    DirFrame top{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root, ""};
    struct stat root_info {};
    if (top.fd < 0 || ::fstat(top.fd, &root_info) != 0) {
        close_frame(top);
        return out;
    }
    top.identity = identity_of(root_info);

    // Depth first, pre-order, with an explicit stack: a deep tree cannot
    // exhaust the native stack.
    std::vector<DirFrame> stack;
    enter_directory(context, stack, std::move(top));
    std::size_t entries = 0;
    bool stopped = false;
    while (!stack.empty()) {
        DirFrame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            leave_directory(context, stack);
            continue;
        }
        if ((frame.next == 0 || ++entries % entries_between_stop_checks == 0) && stop_requested(stop)) {
            stopped = true;
            break;
        }
        walk_entry(context, stack, out);
    }
    for (DirFrame& frame : stack) close_frame(frame);
    if (stopped) return WalkOutput{};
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
