#include "parsers/code/c_cpp/c_cpp_parser.h"

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"

namespace tarnwick {

// The frame's MODULE node only, until this language's walk lands.
Result<FileParse, ParseError> parse_c_cpp(std::string_view source, std::string_view rel_path, std::string_view module_path, bool is_cpp, RepoId repo) {
    return module_only_parse(is_cpp ? tree_sitter_cpp() : tree_sitter_c(), source, rel_path, module_path, repo);
}

}  // namespace tarnwick
