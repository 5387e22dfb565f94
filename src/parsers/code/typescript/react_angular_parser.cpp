#include "parsers/code/typescript/react_angular_parser.h"

#include "parsers/code/typescript/typescript_parser.h"

namespace tarnwick {

// Components, hooks and Angular decorators are found by the UI extractors
// that run on the file afterwards; the code itself parses as TypeScript, in
// the dialect of its path.
Result<FileParse, ParseError> parse_react_angular(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    return parse_typescript(source, rel_path, module_path, repo);
}

}  // namespace tarnwick
