#include "parsers/code/java/java_parser.h"

#include "parsers/code/module_only.h"

namespace tarnwick {

// Only the MODULE node until this language's full parser lands.
Result<FileParse, ParseError> parse_java(std::string_view source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    (void)source;
    (void)rel_path;

    return module_only_parse(module_path, repo);
}

}  // namespace tarnwick
