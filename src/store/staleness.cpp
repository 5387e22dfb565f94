#include "store/staleness.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "model/vocabulary.h"
#include "store/manifest.h"
#include "store/sharded_store.h"
#include "store/store_files.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

// Version control, virtual environments, build output, bytecode caches,
// JavaScript dependencies and the store itself.
bool is_skipped_directory(const fs::path& name) {
    static const std::array<std::string_view, 6> skipped = {
        ".git", ".venv", "target", "__pycache__", "node_modules", ".ai"};
    const std::string text = name.string();
    for (std::string_view s : skipped) {
        if (text == s) return true;
    }
    return false;
}

bool is_later(fs::file_time_type time, fs::file_time_type reference) {
    return time.time_since_epoch().count() > reference.time_since_epoch().count();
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

// True when some file under `root`, or some directory the walk enters (root
// included), was modified strictly after `reference`. A directory's time
// moves when an entry is added, removed or renamed in it, which a file's
// own time does not show (a deleted file, a `mv`, a `cp -p`). The store's
// directory is neither compared nor entered: every save changes it.
bool tree_has_newer_entry(const fs::path& root, fs::file_time_type reference,
                          const std::optional<DirectoryIdentity>& store) {
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        const fs::path dir = std::move(stack.back());
        stack.pop_back();
        if (is_same_directory(dir, store)) continue;
        std::error_code ec;
        const fs::file_time_type changed = fs::last_write_time(dir, ec);
        if (!ec && is_later(changed, reference)) return true;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            std::error_code entry_ec;
            const fs::file_status status = entry.symlink_status(entry_ec);
            if (entry_ec || fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) {
                if (!is_skipped_directory(entry.path().filename())) stack.push_back(entry.path());
                continue;
            }
            const fs::file_time_type modified = entry.last_write_time(entry_ec);
            if (entry_ec) continue;
            if (is_later(modified, reference)) return true;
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
    return tree_has_newer_entry(fs::path(repo_path), manifest_time, directory_identity(fs::path(gmap_dir)));
}

}  // namespace tarnwick
