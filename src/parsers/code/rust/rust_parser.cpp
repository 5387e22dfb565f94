#include "parsers/code/rust/rust_parser.h"

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"

namespace tarnwick {

// The frame's MODULE node only, until this language's walk lands.
Result<FileParse, ParseError> parse_rust(std::string_view source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    return module_only_parse(tree_sitter_rust(), source, rel_path, module_path, repo);
}

}  // namespace tarnwick
