// PHP: namespaces, classes with their methods, interfaces, enums, functions,
// "use" imports and the calls made in function and method bodies; the routes
// of the file come from php_routes.
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_php(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

}  // namespace tarnwick
