// What the parser runtime holds for each file of one or more trees, as the
// parse's memory budget counts it (parse_budget.h): every code file the
// engine's walk selects is parsed by its language's parser under a budget
// without limit, and its peak is divided by the file's size. The budget's
// multiple of a file and the figure the README gives for real code are read
// from this.
//
// Usage: tarnwick_parse_memory <dir>...
// Prints the files of 64 KiB or more with the largest multiples, then one
// line: "files=<n> bytes=<n> largest_multiple=<x> (64 KiB and more: <x>)".
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language.h"
#include "engine/walk.h"
#include "parsers/code/language_table.h"
#include "parsers/code/parse_budget.h"

namespace {

struct FileMemory {
    std::string path;
    std::size_t bytes = 0;
    std::size_t peak = 0;
    double multiple() const { return bytes == 0 ? 0.0 : static_cast<double>(peak) / static_cast<double>(bytes); }
};

constexpr std::size_t large_file_bytes = std::size_t{64} << 10;
constexpr std::size_t shown_files = 15;

// The peak the runtime held for the file; nothing for a file no parser reads.
std::optional<std::size_t> parse_peak(const tarnwick::SourceFile& file) {
    const auto language = tarnwick::language_for_path(file.rel_path);
    if (!language) return std::nullopt;
    const tarnwick::LanguageRow* row = tarnwick::find_language(*language);
    if (row == nullptr || row->parse == nullptr) return std::nullopt;
    const std::string module_path = tarnwick::module_path_for(file.rel_path);
    tarnwick::ParseBudget budget{.limit = static_cast<std::size_t>(-1)};
    {
        const tarnwick::ActiveParseBudget active(budget);
        (void)row->parse(tarnwick::ParseRequest{file.text, file.rel_path, module_path, 1, ""});
    }
    return budget.peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <dir>...\n", argv[0]);
        return 2;
    }
    std::vector<FileMemory> files;
    std::size_t total_bytes = 0;
    for (int at = 1; at < argc; ++at) {
        const std::string root = argv[at];
        for (const tarnwick::SourceFile& file : tarnwick::walk_repository(root).sources) {
            const auto peak = parse_peak(file);
            if (!peak) continue;
            total_bytes += file.text.size();
            files.push_back(FileMemory{root + "/" + file.rel_path, file.text.size(), *peak});
        }
    }
    std::sort(files.begin(), files.end(), [](const FileMemory& a, const FileMemory& b) {
        if (a.multiple() != b.multiple()) return a.multiple() > b.multiple();
        return a.path < b.path;
    });
    double largest = 0.0;
    double largest_large = 0.0;
    std::size_t shown = 0;
    for (const FileMemory& file : files) {
        largest = std::max(largest, file.multiple());
        if (file.bytes < large_file_bytes) continue;
        largest_large = std::max(largest_large, file.multiple());
        if (shown++ < shown_files)
            std::printf("%8.1f  %10zu  %12zu  %s\n", file.multiple(), file.bytes, file.peak, file.path.c_str());
    }
    std::printf("files=%zu bytes=%zu largest_multiple=%.1f (64 KiB and more: %.1f)\n", files.size(), total_bytes,
                largest, largest_large);
    return 0;
}
