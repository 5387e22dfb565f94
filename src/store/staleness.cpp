#include "store/staleness.h"

#include <array>
#include <filesystem>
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

// True when some file under `root` was modified strictly after `reference`.
bool tree_has_newer_file(const fs::path& root, fs::file_time_type reference) {
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        const fs::path dir = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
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
            if (modified.time_since_epoch().count() > reference.time_since_epoch().count()) {
                return true;
            }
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
    return tree_has_newer_file(fs::path(repo_path), manifest_time);
}

}  // namespace tarnwick
