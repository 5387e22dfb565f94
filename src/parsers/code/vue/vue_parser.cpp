#include "parsers/code/vue/vue_parser.h"

#include "parsers/code/typescript/typescript_parser.h"

namespace tarnwick {

std::string_view vue_script_block(std::string_view source) {
    const auto open = source.find("<script");
    if (open == std::string_view::npos) return source;
    const auto tag_end = source.find('>', open);
    if (tag_end == std::string_view::npos) return source;
    const std::string_view rest = source.substr(tag_end + 1);
    const auto close = rest.find("</script>");
    if (close == std::string_view::npos) return source;
    return rest.substr(0, close);
}

// Template and style blocks are left to the UI extractors; positions in the
// result count from the start of the script block, not of the file. The
// script block is read with the TypeScript dialect whatever the path: its
// `<T>x` type assertions need it.
Result<FileParse, ParseError> parse_vue(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    return parse_typescript(shared_slice(source, vue_script_block(source)), rel_path, module_path, repo,
                            ScriptDialect::TypeScript);
}

}  // namespace tarnwick
