#include "engine/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/language.h"
#include "parsers/code/language_table.h"
#include "parsers/code/parse_budget.h"
#include "parsers/code/syntax_tree.h"

namespace tarnwick {

bool fits_parser_offsets(std::size_t text_bytes) {
    return text_bytes <= std::numeric_limits<std::uint32_t>::max();
}

std::span<const std::string_view> parser_language_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all{"js"};
        for (const LanguageRow& row : language_rows()) {
            if (row.parse != nullptr) all.push_back(row.name);
        }
        std::sort(all.begin(), all.end());
        return all;
    }();
    return names;
}

bool is_parse_out_of_memory(std::string_view failure_text) { return failure_text == parse_out_of_memory_text; }

Result<FileParse> parse_source(const SharedText& source, std::string_view rel_path,
                               std::string_view language, RepoId repo,
                               std::string_view go_module_path, StopCheckFn stop) {
    return parse_source_under(parse_work_rule, source, rel_path, language, repo, go_module_path, stop);
}

Result<FileParse> parse_source_under(const ParseWorkRule& rule, const SharedText& source, std::string_view rel_path,
                                     std::string_view language, RepoId repo, std::string_view go_module_path,
                                     StopCheckFn stop) {
    const LanguageRow* row = find_language(language);
    if (row == nullptr || row->parse == nullptr) return fail("unsupported language: " + std::string(language));
    if (!fits_parser_offsets(source.size())) {
        return fail(parse_error_text(ParseError{ParseError::Kind::NoTree, {}}));
    }
    const std::string module_path = module_path_for(rel_path);
    ParseBudget budget{.limit = parse_budget_for(source.size()),
                       .stop = stop,
                       .work_bound = parse_work_bound_for(rule, source.size())};
    // Ends after the budget: the build's kept parsers go with the file, so
    // the next file's parse starts from nothing.
    struct SettleKeptParsers {
        ~SettleKeptParsers() {
            if (ParserSet* set = active_parser_set()) settle_parser_set(*set);
        }
    } settle;
    auto parsed = [&] {
        // Every tree of the parse is gone when the parser returns, so the
        // budget can end with it.
        const ActiveParseBudget active(budget);
        return row->parse(ParseRequest{source, rel_path, module_path, repo, go_module_path});
    }();
    // A parser that parses embedded pieces may go on past a cancelled one;
    // the file fails all the same.
    if (parse_cut_short(budget)) return fail(parse_budget_failure_text(budget));
    if (!parsed.ok()) return fail(parse_error_text(parsed.error()));
    return std::move(parsed).value();
}

}  // namespace tarnwick
