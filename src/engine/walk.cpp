#include "engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "base/resource_shortage.h"
#include "engine/language.h"
#include "engine/utf8_text.h"
#include "extractors/packages.h"
#include "io/file_layer.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// The entries of the root .gitignore as the walk writes names and paths
// (file_name_text), so an entry matches the folder whose bytes it spells.
IgnoreEntries ignore_entries_as_written(const std::optional<std::string>& text) {
    IgnoreEntries written;
    if (!text) return written;
    IgnoreEntries raw = ignore_entries_of(*text);
    for (const std::string& name : raw.names) written.names.insert(file_name_text(name));
    for (const std::string& path : raw.rooted_paths) written.rooted_paths.insert(path_name_text(path));
    return written;
}

// A call of the walk that fails for want of descriptors or memory ends the
// build (throw_if_resource_shortage): the entry it would leave out makes a
// partial walk look whole. Any other failure leaves the entry out, as the
// walk always has. `path` names what was looked at in the shortage's text.

// openat that throws on a shortage; -1 on any other failure.
int open_at(int dir_fd, const char* name, int flags, const std::string& path) {
    const int fd = ::openat(dir_fd, name, flags);
    if (fd < 0) throw_if_resource_shortage(errno, path);
    return fd;
}

// fstatat that throws on a shortage; false on any other failure.
bool stat_at(int dir_fd, const char* name, struct stat& info, int flags, const std::string& path) {
    if (::fstatat(dir_fd, name, &info, flags) == 0) return true;
    throw_if_resource_shortage(errno, path);
    return false;
}

// fstat of an open descriptor, the same way.
bool stat_open(int fd, struct stat& info, const std::string& path) {
    if (::fstat(fd, &info) == 0) return true;
    throw_if_resource_shortage(errno, path);
    return false;
}

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A descriptor of its own for the directory open as dir_fd, closed on
// every way out of the step that holds it (a thrown shortage too).
OpenDirectory duplicate(int dir_fd, const std::string& path) {
    const int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw_if_resource_shortage(errno, path);
    return OpenDirectory(fd, path);
}

struct ListingCloser {
    void operator()(DIR* handle) const { ::closedir(handle); }
};
using Listing = std::unique_ptr<DIR, ListingCloser>;

// A listing of the directory open as dir_fd, through a descriptor of its
// own (so the position of dir_fd is untouched); null when it cannot be
// listed. `path` names the directory in a shortage.
Listing open_listing(int dir_fd, const std::string& path) {
    const int fd = open_at(dir_fd, ".", directory_flags, path);
    if (fd < 0) return nullptr;
    Listing handle(::fdopendir(fd));
    if (handle == nullptr) {
        const int error_number = errno;
        ::close(fd);
        throw_if_resource_shortage(error_number, path);
    }
    return handle;
}

// The next entry of a listing; null at its end or where it cannot be read
// further.
const dirent* next_listed(const Listing& handle, const std::string& path) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr && errno != 0) throw_if_resource_shortage(errno, path);
    return entry;
}

// An entry of a directory listing: its raw name and the type the listing
// gives (DT_UNKNOWN where the file system does not say).
struct ListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of the directory open as dir_fd in ascending byte order of
// their names; empty when it cannot be listed.
std::vector<ListedEntry> sorted_entries(int dir_fd, const std::string& path) {
    std::vector<ListedEntry> entries;
    const Listing handle = open_listing(dir_fd, path);
    if (handle == nullptr) return entries;
    while (const dirent* entry = next_listed(handle, path)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(ListedEntry{std::string(name), entry->d_type});
    }
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return entries;
}

// A directory holding bundle_file_count hashed bundle files of its own is
// build output, whatever its name.
bool is_bundle_dir(int dir_fd, const std::string& path) {
    const Listing handle = open_listing(dir_fd, path);
    if (handle == nullptr) return false;
    int count = 0;
    while (const dirent* entry = next_listed(handle, path)) {
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            regular = stat_at(::dirfd(handle.get()), entry->d_name, info, AT_SYMLINK_NOFOLLOW, path) &&
                      S_ISREG(info.st_mode);
        }
        if (!regular || !is_hashed_asset_name(entry->d_name)) continue;
        if (++count == bundle_file_count) break;
    }
    return count >= bundle_file_count;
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

using DirIdentity = std::pair<dev_t, ino_t>;

// An open directory of the walk: descriptors, never path texts, lead from
// one directory to the next, so no path is resolved again per entry and a
// tree deeper than the system's path limit is walked whole.
struct DirFrame {
    OpenDirectory dir;     // fd -1 while parked (see reopen_parked); path: root + raw names, for messages only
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
    // Whether a directory holds hashed bundle files, by identity: one that
    // many links lead to is listed for it once.
    std::map<DirIdentity, bool> bundle_dirs;
};

DirIdentity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Whether the directory open as dir_fd lies inside the repository: its
// parents, followed through "..", reach the root before the file system's
// top. Every directory on the way is remembered either way.
bool directory_inside(WalkContext& context, int dir_fd, const std::string& path) {
    std::vector<DirIdentity> chain;
    OpenDirectory current = duplicate(dir_fd, path);
    bool found = false;
    while (current.fd >= 0) {
        struct stat info {};
        if (!stat_open(current.fd, info, path)) break;
        const DirIdentity identity = identity_of(info);
        if (context.inside.contains(identity)) {
            found = true;
            break;
        }
        if (context.outside.contains(identity)) break;
        chain.push_back(identity);
        current = OpenDirectory(open_at(current.fd, "..", directory_flags, path), path);
        struct stat parent_info {};
        if (current.fd >= 0 && (::fstat(current.fd, &parent_info) != 0 || identity_of(parent_info) == identity)) {
            break;  // the top of the file system
        }
    }
    (found ? context.inside : context.outside).insert(chain.begin(), chain.end());
    return found;
}

// What a link finally names: the directory that holds it and its name
// there, each link on the way resolved through descriptors.
struct LinkTarget {
    OpenDirectory holder;
    std::string name;  // not a link when it was looked at
};

// The target of the link `name` of dir_fd; none when it cannot be found or
// is not a plain entry.
std::optional<LinkTarget> link_target(int dir_fd, const std::string& name, const std::string& path) {
    OpenDirectory current = duplicate(dir_fd, path);
    std::string entry = name;
    for (int hops = 0; current.fd >= 0 && hops < 40; ++hops) {
        struct stat own {};
        if (!stat_at(current.fd, entry.c_str(), own, AT_SYMLINK_NOFOLLOW, path)) break;
        if (!S_ISLNK(own.st_mode)) return LinkTarget{std::move(current), std::move(entry)};
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlinkat(current.fd, entry.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) break;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        entry = slash == std::string::npos ? target : target.substr(slash + 1);
        if (entry.empty() || entry == "." || entry == "..") break;
        if (slash == std::string::npos) continue;
        const std::string dir = slash == 0 ? "/" : target.substr(0, slash);
        current = OpenDirectory(open_at(current.fd, dir.c_str(), directory_flags, path), path);
    }
    return std::nullopt;
}

// Where a file entry of the walk is read from: the directory that holds it
// and its name there. The read itself never follows a link, so an entry
// swapped for one after it was looked at leads nowhere.
struct FilePlace {
    OpenDirectory link_holder;  // the directory a link led to (fd -1 for a plain entry)
    int dir_fd = -1;
    std::string name;
};

// The entry `name` of dir_fd itself, or for a link what it finally names,
// only when that lies inside the repository: an untrusted tree must not
// pull in files from elsewhere on the machine.
std::optional<FilePlace> file_place(WalkContext& context, int dir_fd, const std::string& name, bool is_link,
                                    const std::string& path) {
    if (!is_link) return FilePlace{{}, dir_fd, name};
    auto target = link_target(dir_fd, name, path);
    if (!target || !directory_inside(context, target->holder.fd, path)) return std::nullopt;
    const int holder_fd = target->holder.fd;
    return FilePlace{std::move(target->holder), holder_fd, std::move(target->name)};
}

// A file of which the walk needs a few lines (.gitignore, go.mod) in the
// directory `dir`, as bytes; a link is followed as for sources.
std::optional<std::string> read_line_file(WalkContext& context, const OpenDirectory& dir, const std::string& name) {
    const std::string path = path_in(dir, name);
    struct stat own {};
    if (!stat_at(dir.fd, name.c_str(), own, AT_SYMLINK_NOFOLLOW, path)) return std::nullopt;
    const auto place = file_place(context, dir.fd, name, S_ISLNK(own.st_mode), path);
    if (!place) return std::nullopt;
    return read_build_input_lines_at(place->dir_fd, place->name, path, max_line_file_bytes);
}

// The file is place->name in the directory place->dir_fd (at any depth,
// beyond the system's path limit too); full_path names it in messages.
void classify_file(const FilePlace& place, const std::string& full_path, std::string rel_path, FileWants wants,
                   WalkOutput& out) {
    if (wants.markdown) {
        if (auto text = read_build_input_at(place.dir_fd, place.name, full_path, max_markdown_bytes); text.ok()) {
            out.markdown.push_back(MarkdownFile{std::move(rel_path), utf8_lossy(*text)});
            return;
        }
    }
    if (!wants.source) return;
    // Read as bytes: a file with a stray Latin-1 byte is parsed like any
    // other, and the parsers keep what they take from it valid UTF-8.
    auto text = read_build_input_at(place.dir_fd, place.name, full_path, max_source_bytes);
    if (!text.ok()) {
        out.failures.push_back(read_failure_text(rel_path, full_path, text.error()));
        return;
    }
    out.sources.push_back(SourceFile{std::move(rel_path), adopt_text(std::move(text).value())});
}

// Whether the walk may enter a directory it has reached, asked before the
// directory is listed: never one on the current descent path, and through
// a link at most the bounded number of times per directory and in the
// whole walk. Past a bound a link costs no listing of its target, so a
// mesh of links is not listed once per link.
bool within_entry_limits(const WalkContext& context, const DirIdentity& identity, bool by_link,
                         bool through_link) {
    if (context.on_path.contains(identity)) return false;
    if (by_link) {
        if (context.links_on_path >= max_links_on_path) return false;
        const auto entered = context.entries_through_links.find(identity);
        if (entered != context.entries_through_links.end() && entered->second >= max_entries_through_links) {
            return false;
        }
    }
    return !through_link || context.directories_through_links < max_directories_through_links;
}

void count_entry(WalkContext& context, const DirIdentity& identity, bool by_link, bool through_link) {
    if (by_link) ++context.entries_through_links[identity];
    if (through_link) ++context.directories_through_links;
}

// is_bundle_dir, asked once per directory.
bool is_known_bundle_dir(WalkContext& context, const DirIdentity& identity, int dir_fd, const std::string& path) {
    if (const auto known = context.bundle_dirs.find(identity); known != context.bundle_dirs.end()) {
        return known->second;
    }
    const bool bundle = is_bundle_dir(dir_fd, path);
    context.bundle_dirs.emplace(identity, bundle);
    return bundle;
}

// Opens again the parked directory of `frame` from its child, which was
// entered directly (so ".." is the frame's directory) and is still open.
// False when that is no longer the same directory (it moved meanwhile).
bool reopen_parked(DirFrame& frame, int child_fd) {
    OpenDirectory parent(open_at(child_fd, "..", directory_flags, frame.dir.path), frame.dir.path);
    struct stat info {};
    if (parent.fd < 0 || ::fstat(parent.fd, &info) != 0 || identity_of(info) != frame.identity) return false;
    frame.dir.fd = std::exchange(parent.fd, -1);
    return true;
}

void close_frame(DirFrame& frame) {
    if (frame.dir.fd >= 0) ::close(frame.dir.fd);
    frame.dir.fd = -1;
}

// The names of the entries of the directory open as dir_fd.
std::vector<std::string> entry_names(int dir_fd, const std::string& path) {
    std::vector<std::string> names;
    for (ListedEntry& entry : sorted_entries(dir_fd, path)) names.push_back(std::move(entry.name));
    return names;
}

}  // namespace

std::string_view file_name_of(std::string_view rel_path) {
    const std::size_t slash = rel_path.rfind('/');
    return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

std::string_view folder_of(std::string_view rel_path) {
    const std::size_t slash = rel_path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : rel_path.substr(0, slash);
}

std::string repository_folder_name(std::string_view repo_path) {
    std::error_code failed;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(repo_path), failed);
    // Without a working directory a relative path still names its last
    // folder when it has one.
    if (failed) path = std::filesystem::path(repo_path);
    path = path.lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    const std::string name = path.filename().string();
    if (name == "." || name == "..") return {};
    return file_name_text(name);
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
    if (stack.size() >= 2 && stack[stack.size() - 2].dir.fd < 0) {
        DirFrame& parent = stack[stack.size() - 2];
        if (done.dir.fd < 0 || done.by_link || !reopen_parked(parent, done.dir.fd)) parent.next = parent.names.size();
    }
    stack.pop_back();
}

// Enters the directory open in `child`, parking the descriptor of a
// directory far enough above it (never one a link was entered from: ".."
// of the link's target does not lead back to it).
void enter_directory(WalkContext& context, std::vector<DirFrame>& stack, DirFrame&& child) {
    context.on_path.insert(child.identity);
    context.inside.insert(child.identity);
    if (child.by_link) ++context.links_on_path;
    child.names = sorted_entries(child.dir.fd, child.dir.path);
    if (stack.size() >= open_frames_kept) {
        DirFrame& far = stack[stack.size() - open_frames_kept];
        if (far.dir.fd >= 0 && !stack[stack.size() - open_frames_kept + 1].by_link) close_frame(far);
    }
    stack.push_back(std::move(child));
}

// One entry of the directory on top of the stack.
void walk_entry(WalkContext& context, std::vector<DirFrame>& stack, WalkOutput& out) {
    DirFrame& frame = stack.back();
    const ListedEntry& entry = frame.names[frame.next++];
    const std::string& raw_name = entry.name;
    std::string name = file_name_text(raw_name);
    if (is_skipped_name(raw_name)) return;
    std::string rel_path = frame.rel_path.empty() ? name : frame.rel_path + "/" + name;
    // A plain file the build does not read costs no system call.
    std::optional<FileWants> wants;
    if (entry.type == DT_REG) {
        wants = file_wants(rel_path);
        if (!wants->markdown && !wants->source) return;
    }
    const std::string full_path = path_in(frame.dir, raw_name);

    // A directory by its listing is opened without a look first: the open
    // below refuses a link and anything but a directory all the same.
    struct stat own {};
    if (entry.type == DT_DIR) {
        own.st_mode = S_IFDIR;
    } else if (!stat_at(frame.dir.fd, raw_name.c_str(), own, AT_SYMLINK_NOFOLLOW, full_path)) {
        return;
    }
    const bool is_link = S_ISLNK(own.st_mode);
    struct stat info = own;
    if (is_link && !stat_at(frame.dir.fd, raw_name.c_str(), info, 0, full_path)) return;  // a broken link

    if (S_ISREG(info.st_mode)) {
        if (const auto place = file_place(context, frame.dir.fd, raw_name, is_link, full_path)) {
            if (!wants) wants = file_wants(rel_path);
            classify_file(*place, full_path, std::move(rel_path), *wants, out);
        }
        return;
    }
    if (!S_ISDIR(info.st_mode)) return;
    if (is_store_folder(rel_path)) return;
    std::optional<std::string_view> kind = region_kind_by_name(context.ignored, rel_path, name);
    const bool through_link = is_link || frame.through_link;
    // The target's identity as the link gave it: past a bound, the target
    // is not even opened.
    if (!kind && is_link && !within_entry_limits(context, identity_of(info), true, through_link)) return;
    const int flags = directory_flags | (is_link ? 0 : O_NOFOLLOW);
    const int child_fd = open_at(frame.dir.fd, raw_name.c_str(), flags, full_path);
    const int open_error = errno;
    DirFrame child{OpenDirectory(child_fd, full_path), std::move(rel_path)};
    if (child.dir.fd < 0) {
        // A folder that cannot be entered loses every file below it: that is
        // said, like an unreadable file. One that vanished or turned into
        // something else since the listing is simply not there any more.
        if (open_error != ENOENT && open_error != ENOTDIR && open_error != ELOOP) {
            out.failures.push_back(read_failure_text(child.rel_path, full_path, file_error_text(full_path, open_error)));
        }
        return;
    }
    struct stat opened {};
    // The entry may have changed since it was looked at; the open one counts.
    if (!stat_open(child.dir.fd, opened, full_path)) return;
    if (is_link && !directory_inside(context, child.dir.fd, full_path)) return;
    if (is_engine_folder(child.rel_path) && holds_only_the_store(entry_names(child.dir.fd, full_path))) return;
    child.identity = identity_of(opened);
    if (!kind) {
        if (!within_entry_limits(context, child.identity, is_link, through_link)) return;
        if (is_known_bundle_dir(context, child.identity, child.dir.fd, full_path)) kind = region_build_output;
    }
    if (kind) {
        out.regions.push_back(Region{std::move(child.rel_path), std::move(name), *kind});
        return;
    }
    child.by_link = is_link;
    child.through_link = through_link;
    count_entry(context, child.identity, child.by_link, child.through_link);
    enter_directory(context, stack, std::move(child));
}

// The root's identity, counted inside the repository; none when the root
// cannot be looked at.
std::optional<DirIdentity> root_identity(WalkContext& context, const OpenDirectory& root) {
    struct stat info {};
    if (!stat_open(root.fd, info, root.path)) return std::nullopt;
    context.inside.insert(identity_of(info));
    return identity_of(info);
}

}  // namespace

WalkOutput walk_repository(const OpenDirectory& root, StopCheckFn stop) {
    WalkOutput out;
    WalkContext context;
    DirFrame top{duplicate(root.fd, root.path), ""};
    if (top.dir.fd < 0) return out;
    const auto identity = root_identity(context, top.dir);
    if (!identity) return out;
    top.identity = *identity;
    context.ignored = ignore_entries_as_written(read_line_file(context, top.dir, std::string(ignore_file_name)));

    // Depth first, pre-order, with an explicit stack: a deep tree cannot
    // exhaust the native stack. The frames close their directories however
    // the walk ends.
    std::vector<DirFrame> stack;
    enter_directory(context, stack, std::move(top));
    std::size_t entries = 0;
    while (!stack.empty()) {
        DirFrame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            leave_directory(context, stack);
            continue;
        }
        if ((frame.next == 0 || ++entries % entries_between_stop_checks == 0) && stop_requested(stop)) {
            return WalkOutput{};
        }
        walk_entry(context, stack, out);
    }
    return out;
}

WalkOutput walk_repository(const std::string& root, StopCheckFn stop) {
    if (contains_nul(root)) return {};
    auto opened = open_directory(root);
    if (!opened.ok()) return {};
    return walk_repository(*opened, stop);
}

std::string go_module_prefix(const OpenDirectory& root) {
    WalkContext context;
    if (!root_identity(context, root)) return {};
    const auto text = read_line_file(context, root, "go.mod");
    if (!text || !is_valid_utf8(*text)) return {};
    return go_mod_module(*text).value_or(std::string());
}

std::string go_module_prefix(const std::string& root) {
    if (contains_nul(root)) return {};
    auto opened = open_directory(root);
    if (!opened.ok()) return {};
    return go_module_prefix(*opened);
}

}  // namespace tarnwick
