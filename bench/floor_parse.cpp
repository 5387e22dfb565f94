// The floor of a build: read every file the repository walk selects and parse
// each code file once with its tree-sitter grammar, on one thread, and do
// nothing else, with the runtime as it comes (its default allocator, one
// parser per grammar, each tree deleted). bench/run.py divides the build
// time by it. The build gives the runtime an arena per file instead (its
// blocks served from per-size lists, its trees dropped whole, not walked to
// be deleted), so the parsing inside a build takes less than this.
//
// Usage: tarnwick_floor_parse <repo_dir>
// Prints one line: "files=<n> parsed=<n> bytes=<n> seconds=<s> root_children=<n>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "engine/language.h"
#include "engine/walk.h"
#include "parsers/code/language_table.h"

namespace {

struct WalkedFile {
    std::string rel_path;
    tarnwick::SharedText text;  // as the walk read it
};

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

// The grammar the engine's parser for this language uses (for TypeScript
// the dialect of the path: TSX for .tsx and .jsx); nullptr for files that are
// scanned as text only (configuration, .proto).
const TSLanguage* grammar_for_file(std::string_view language, std::string_view rel_path) {
    const tarnwick::LanguageRow* row = tarnwick::find_language(language);
    return row == nullptr || row->grammar == nullptr ? nullptr : row->grammar(rel_path);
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
    // The engine gives the runtime its budget's allocator hooks as the
    // library loads; the floor parses with the runtime's own allocator, and
    // nothing of the runtime's has been made yet.
    ts_set_allocator(nullptr, nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<WalkedFile> files = walked_files(argv[1]);
    const FloorTotals totals = parse_all(files);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files=%zu parsed=%zu bytes=%zu seconds=%.6f root_children=%zu\n", totals.files, totals.parsed,
                totals.bytes, seconds, totals.root_children);
    return 0;
}
