#include "parsers/code/go/go_parser.h"

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"

namespace tarnwick {

// The frame's MODULE node only, until the Go walk lands.
Result<FileParse, ParseError> parse_go(std::string_view source, std::string_view rel_path, std::string_view module_path, std::string_view go_module_path, RepoId repo) {
    (void)go_module_path;
    return module_only_parse(tree_sitter_go(), source, rel_path, module_path, repo);
}

}  // namespace tarnwick
