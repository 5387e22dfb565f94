#include "engine/dispatch.h"

#include <cstdint>
#include <limits>

#include "engine/language.h"
#include "parsers/code/language_table.h"

namespace tarnwick {

bool fits_parser_offsets(std::size_t text_bytes) {
    return text_bytes <= std::numeric_limits<std::uint32_t>::max();
}

Result<FileParse> parse_source(const SharedText& source, std::string_view rel_path,
                               std::string_view language, RepoId repo,
                               std::string_view go_module_path) {
    const LanguageRow* row = find_language(language);
    if (row == nullptr || row->parse == nullptr) return fail("unsupported language: " + std::string(language));
    if (!fits_parser_offsets(source.size())) {
        return fail(parse_error_text(ParseError{ParseError::Kind::NoTree, {}}));
    }
    const std::string module_path = module_path_for(rel_path);
    auto parsed = row->parse(ParseRequest{source, rel_path, module_path, repo, go_module_path});
    if (!parsed.ok()) return fail(parse_error_text(parsed.error()));
    return std::move(parsed).value();
}

}  // namespace tarnwick
