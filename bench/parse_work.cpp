// The work a parse counts (parse_budget.h) beside the time it takes, with
// no work bound unless --bound gives it the shipped one: what the bound's
// numbers are set from (README, limits table).
//
//   tarnwick_parse_work [--bound] FILE [NAME]  one file, its grammar taken
//                                              from NAME (default FILE)
//   tarnwick_parse_work [--bound] --walk DIR   every code file the
//                                              repository walk selects
//
// One line per file: "<name> bytes=<n> seconds=<wall> cpu=<thread CPU>
// read=<bytes the lexer read> work=<units> work_per_byte=<x> peak=<bytes the
// runtime held at most> <ok|failure text>". The memory budget stays as a
// build has it, so a parse past it ends there (its peak is then the budget's
// limit or a little past it).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/language.h"
#include "engine/walk.h"
#include "parsers/code/language_table.h"
#include "parsers/code/parse_budget.h"
#include "parsers/code/syntax_tree.h"

namespace {

using namespace tarnwick;

const TSLanguage* grammar_for_file(std::string_view rel_path) {
    const auto language = language_for_path(rel_path);
    if (!language) return nullptr;
    const LanguageRow* row = find_language(*language);
    return row == nullptr || row->grammar == nullptr ? nullptr : row->grammar(rel_path);
}

bool bounded = false;

void measure(std::string_view name, std::string_view text) {
    const TSLanguage* grammar = grammar_for_file(name);
    if (grammar == nullptr) return;
    ParseBudget budget{.limit = parse_budget_for(text.size())};
    if (bounded) budget.work_bound = parse_work_bound_for(parse_work_rule, text.size());
    std::string outcome = "ok";
    const auto start = std::chrono::steady_clock::now();
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    {
        const ActiveParseBudget active(budget);
        auto tree = parse_syntax_tree(grammar, text);
        if (!tree.ok()) outcome = parse_error_text(tree.error());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    std::printf("%.*s bytes=%zu seconds=%.4f cpu=%.4f read=%llu work=%llu work_per_byte=%.2f peak=%zu %s\n",
                static_cast<int>(name.size()), name.data(), text.size(), seconds, cpu,
                static_cast<unsigned long long>(budget.bytes_read), static_cast<unsigned long long>(budget.work),
                text.empty() ? 0.0 : static_cast<double>(budget.work) / static_cast<double>(text.size()),
                budget.peak, outcome.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--bound") {
        bounded = true;
        --argc;
        ++argv;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--walk") {
        WalkOutput walk = walk_repository(argv[2]);
        for (const SourceFile& file : walk.sources) measure(file.rel_path, file.text.view());
        return 0;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--bound] FILE [NAME] | [--bound] --walk DIR\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    measure(argc == 3 ? argv[2] : argv[1], text);
    return 0;
}
