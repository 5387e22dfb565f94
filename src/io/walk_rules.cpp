/*
 * Answers the walk rules with fixed name tables and plain byte comparisons. ignore_entries_of
 * reduces .gitignore text to bare folder names and rooted paths, which region_kind_by_name checks
 * only after its fixed tables, so a listed vendor folder stays vendored. Hashed bundle names are
 * found by testing each dot-separated piece for hex digits.
 */
#include "io/walk_rules.h"

#include <algorithm>
#include <array>

#include "text/text_scan.h"
#include "text/unicode_text.h"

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

// Shorter pieces never count, so a 7-digit piece like abc1234 fails; upper and lower case hex
// letters both pass.
bool is_hex_piece(std::string_view piece) {
    if (piece.size() < 8) return false;
    return std::all_of(piece.begin(), piece.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The name of the store inside the engine's folder.
std::string_view store_name() { return store_folder_path.substr(engine_folder_path.size() + 1); }

}  // namespace

bool is_skipped_name(std::string_view name) { return in_table(skipped_names, name); }

IgnoreEntries ignore_entries_of(std::string_view text) {
    IgnoreEntries entries;
    std::string_view rest = text;
    while (const auto raw = next_line(rest)) {
        std::string_view line = trim_whitespace(*raw);
        // Negations are skipped rather than undoing an earlier entry.
        if (line.empty() || line.front() == '#' || line.front() == '!') continue;
        if (line.find_first_of("*?[") != std::string_view::npos) continue;
        while (line.ends_with('/')) line.remove_suffix(1);
        // With trailing slashes gone ('build/' is 'build'), a line with no slash left names that
        // folder at any depth.
        if (line.find('/') == std::string_view::npos) {
            if (!line.empty()) entries.names.emplace(line);
            continue;
        }
        while (line.starts_with('/')) line.remove_prefix(1);
        // Leading slashes are dropped ('/out/gen' is stored as 'out/gen') to match relative paths;
        // a line of only slashes leaves nothing.
        if (!line.empty()) entries.rooted_paths.emplace(line);
    }
    return entries;
}

std::optional<std::string_view> region_kind_by_name(const IgnoreEntries& ignored, std::string_view rel_path,
                                                    std::string_view name) {
    if (in_table(build_output_names, name)) return region_build_output;
    if (in_table(dependency_tree_names, name)) return region_vendored;
    if (ignored.names.contains(std::string(name)) || ignored.rooted_paths.contains(std::string(rel_path))) {
        return region_build_output;
    }
    return std::nullopt;
}

bool is_hashed_asset_name(std::string_view name) {
    const bool asset = name.ends_with(".js") || name.ends_with(".mjs") || name.ends_with(".css") ||
                       name.ends_with(".map");
    if (!asset) return false;
    std::size_t start = 0;
    // Every dot-separated piece is tested, the last included: main.3f9a0c1b.js gives main,
    // 3f9a0c1b and js, and the second passes.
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

bool is_store_folder(std::string_view rel_path) { return rel_path == store_folder_path; }

bool is_engine_folder(std::string_view rel_path) { return rel_path == engine_folder_path; }

bool holds_only_the_store(const std::vector<std::string>& entry_names) {
    // An empty entry list also passes, and the store's name here is the store path without '.ai/',
    // that is 'tarnwick'.
    return std::all_of(entry_names.begin(), entry_names.end(),
                       [](const std::string& name) { return name == store_name(); });
}

}  // namespace tarnwick
