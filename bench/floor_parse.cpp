// The floor of a build: read every file the repository walk selects and parse
// each code file once with its tree-sitter grammar, on one thread, and do
// nothing else. A build can never be faster than this; bench/run.py divides
// the build time by it.
//
// Usage: tarnwick_floor_parse <repo_dir>
// Prints one line: "files=<n> parsed=<n> bytes=<n> seconds=<s>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parsers/code/grammars.h"

#if __has_include("engine/walk.h") && __has_include("engine/language.h")
#include "engine/language.h"
#include "engine/walk.h"
#define TARNWICK_FLOOR_ENGINE_WALK 1
#else
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#endif

namespace {

using tarnwick::grammar_for;

struct WalkedFile {
    std::string rel_path;
    std::string text;
};

#ifdef TARNWICK_FLOOR_ENGINE_WALK

std::vector<WalkedFile> walked_files(const std::string& root) {
    tarnwick::WalkOutput walk = tarnwick::walk_repository(root);
    std::vector<WalkedFile> files;
    files.reserve(walk.sources.size());
    for (tarnwick::SourceFile& file : walk.sources) {
        files.push_back({std::move(file.rel_path), std::move(file.text)});
    }
    return files;
}

std::optional<std::string_view> language_of(std::string_view rel_path) {
    return tarnwick::language_for_path(rel_path);
}

#else

// Stand-in until the engine's walk is linked: every .py/.js/.jsx/.ts/.tsx
// file, in ascending path order, skipping hidden directories.
std::optional<std::string_view> language_of(std::string_view rel_path) {
    const std::size_t dot = rel_path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = rel_path.substr(dot + 1);
    if (ext == "py") return "python";
    if (ext == "js" || ext == "jsx" || ext == "ts" || ext == "tsx") return "typescript";
    return std::nullopt;
}

std::vector<WalkedFile> walked_files(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && !name.empty() && name.front() == '.') {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (language_of(rel)) paths.push_back(std::move(rel));
    }
    std::sort(paths.begin(), paths.end());
    std::vector<WalkedFile> files;
    for (std::string& rel : paths) {
        std::ifstream in(fs::path(root) / rel, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back({std::move(rel), text.str()});
    }
    return files;
}

#endif

// The grammar the engine's parser for this language uses; nullptr for files
// that are scanned as text only (configuration, .proto).
const TSLanguage* grammar_for_file(std::string_view language, std::string_view rel_path) {
    if (language == "python") return grammar_for("python");
    if (language == "typescript" || language == "angular" || language == "vue") return grammar_for("typescript");
    if (language == "csharp") return grammar_for("c_sharp");
    if (language == "terraform") return grammar_for("hcl");
    if (language == "c_cpp") {
        const bool c_file = rel_path.ends_with(".c") || rel_path.ends_with(".h");
        return grammar_for(c_file ? "c" : "cpp");
    }
    if (language == "proto") return nullptr;
    return grammar_for(language);
}

struct FloorTotals {
    std::size_t files = 0;
    std::size_t parsed = 0;
    std::size_t bytes = 0;
    std::size_t root_children = 0;  // keeps the parse results observable
};

FloorTotals parse_all(const std::vector<WalkedFile>& files) {
    FloorTotals totals;
    std::map<const TSLanguage*, TSParser*> parsers;
    for (const WalkedFile& file : files) {
        ++totals.files;
        totals.bytes += file.text.size();
        const auto language = language_of(file.rel_path);
        if (!language) continue;
        const TSLanguage* grammar = grammar_for_file(*language, file.rel_path);
        if (grammar == nullptr) continue;
        TSParser*& parser = parsers[grammar];
        if (parser == nullptr) {
            parser = ts_parser_new();
            ts_parser_set_language(parser, grammar);
        }
        TSTree* tree = ts_parser_parse_string(parser, nullptr, file.text.data(),
                                              static_cast<std::uint32_t>(file.text.size()));
        if (tree != nullptr) {
            totals.root_children += ts_node_child_count(ts_tree_root_node(tree));
            ++totals.parsed;
            ts_tree_delete(tree);
        }
    }
    for (auto& [grammar, parser] : parsers) ts_parser_delete(parser);
    return totals;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <repo_dir>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<WalkedFile> files = walked_files(argv[1]);
    const FloorTotals totals = parse_all(files);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files=%zu parsed=%zu bytes=%zu seconds=%.6f root_children=%zu\n", totals.files, totals.parsed,
                totals.bytes, seconds, totals.root_children);
    return 0;
}
