#include "store/staleness.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "io/file_layer.h"
#include "io/walk_rules.h"
#include "model/vocabulary.h"
#include "store/manifest.h"
#include "store/sharded_store.h"
#include "store/store_files.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

bool is_later(fs::file_time_type time, fs::file_time_type reference) {
    return time.time_since_epoch().count() > reference.time_since_epoch().count();
}

// Whether the entry at `path` (not a link) was modified after `reference`;
// an entry whose time cannot be read is passed over.
bool is_later_entry(const fs::path& path, fs::file_time_type reference) {
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    return !ec && is_later(modified, reference);
}

// The device and inode of a directory, to know it under any of its names.
struct DirectoryIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<DirectoryIdentity> directory_identity(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return DirectoryIdentity{status.st_dev, status.st_ino};
}

bool is_same_directory(const fs::path& path, const std::optional<DirectoryIdentity>& identity) {
    if (!identity) return false;
    const auto own = directory_identity(path);
    return own && own->device == identity->device && own->inode == identity->inode;
}

// A folder the test enters, with its path from the root as the walk rules
// take it (names joined by '/'; empty for the root).
struct Folder {
    fs::path path;
    std::string rel_path;
};

// An entry of a folder that the walk does not pass over by its name alone.
struct Entry {
    fs::path path;
    std::string name;
    bool directory = false;
    bool regular = false;
};

// The entries of `dir` but links (a link is never followed here) and the
// names the walk skips; an entry that cannot be read is passed over.
std::vector<Entry> listed_entries(const fs::path& dir) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || fs::is_symlink(status)) continue;
        std::string name = it->path().filename().string();
        if (is_skipped_name(name)) continue;
        entries.push_back(Entry{it->path(), std::move(name), fs::is_directory(status), fs::is_regular_file(status)});
    }
    return entries;
}

// Every name in `dir`, links and all.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool holds_bundle_files(const std::vector<Entry>& entries) {
    const auto count = std::count_if(entries.begin(), entries.end(), [](const Entry& entry) {
        return entry.regular && is_hashed_asset_name(entry.name);
    });
    return count >= bundle_file_count;
}

std::string joined(const std::string& rel_path, const std::string& name) {
    return rel_path.empty() ? name : rel_path + "/" + name;
}

// True when some file under `root` that a build may read, or some directory
// the walk enters (root included), was modified strictly after `reference`.
// A directory's time moves when an entry is added, removed or renamed in
// it, which a file's own time does not show (a deleted file, a `mv`, a
// `cp -p`). The store's directory is neither compared nor entered: every
// save changes it.
bool tree_has_newer_entry(const fs::path& root, fs::file_time_type reference,
                          const std::optional<DirectoryIdentity>& store, const IgnoreEntries& ignored) {
    std::vector<Folder> stack{Folder{root, ""}};
    while (!stack.empty()) {
        const Folder folder = std::move(stack.back());
        stack.pop_back();
        if (is_same_directory(folder.path, store)) continue;
        if (is_later_entry(folder.path, reference)) return true;
        const std::vector<Entry> entries = listed_entries(folder.path);
        // A folder of bundle files is a region: its files are never read,
        // and its own time shows one coming or going.
        if (!folder.rel_path.empty() && holds_bundle_files(entries)) continue;
        for (const Entry& entry : entries) {
            if (!entry.directory) {
                if (is_later_entry(entry.path, reference)) return true;
                continue;
            }
            // A folder the walk passes over is not entered: no file there is
            // read by a build. A region is a node whatever it holds, and the
            // folder holding it shows it coming and going.
            std::string rel_path = joined(folder.rel_path, entry.name);
            if (is_store_folder(rel_path)) continue;
            if (is_engine_folder(rel_path)) {
                // The walk's treatment of it follows its entries, and its
                // own time moves when one comes or goes.
                if (is_later_entry(entry.path, reference)) return true;
                if (holds_only_the_store(entry_names(entry.path))) continue;
            }
            if (region_kind_by_name(ignored, rel_path, entry.name)) continue;
            stack.push_back(Folder{entry.path, std::move(rel_path)});
        }
    }
    return false;
}

}  // namespace

std::string default_gmap_dir(std::string_view repo_path) {
    return (fs::path(repo_path) / default_gmap_dir_inside).string();
}

bool is_stale(const std::string& gmap_dir, const std::string& repo_path) {
    // The system would cut a path at a NUL and look somewhere else.
    if (gmap_dir.find('\0') != std::string::npos) return true;
    if (repo_path.find('\0') != std::string::npos) return false;
    const fs::path manifest_path = fs::path(gmap_dir) / manifest_file_name;
    std::error_code ec;
    const fs::file_time_type manifest_time = fs::last_write_time(manifest_path, ec);
    if (ec) return true;
    auto text = read_store_file(manifest_path.string());
    if (!text) return true;
    auto manifest = parse_manifest(*text);
    if (!manifest || manifest->engine_version != engine_version) return true;
    // The root .gitignore as the walk reads it; one that is a link is not
    // read here, so the test then looks at more folders, never fewer.
    const auto ignore_text = read_own_file_lines((fs::path(repo_path) / ignore_file_name).string(), max_line_file_bytes);
    return tree_has_newer_entry(fs::path(repo_path), manifest_time, directory_identity(fs::path(gmap_dir)),
                                ignore_entries_of(ignore_text.value_or(std::string())));
}

}  // namespace tarnwick
