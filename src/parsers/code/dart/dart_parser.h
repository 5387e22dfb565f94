// The Dart parser: top-level classes with their methods and weak base edges
// to bare type names, enums, functions, documented or computed constants and
// imports; HTTP client calls in class-member bodies (dart_http.h); then the
// route scans of dart_routes.h over the whole text. It records no calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_dart(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The path of an import directive's text: "import" repeated, trailing ';',
// white space and the quotes at both ends removed; what follows the URI (a
// prefix or combinator) stays. None for any other directive.
std::optional<std::string> dart_import_path(std::string_view directive);

// Appends a base reference from the class to the bare type name (type
// arguments dropped, the part after the last '.' or ':') for the linker to
// resolve; nothing when that name is empty.
void add_dart_base_ref(std::string_view type_text, EdgeCategory category, NodeId class_id, NodeId module_id,
                       FileParse& parse);

}  // namespace tarnwick
