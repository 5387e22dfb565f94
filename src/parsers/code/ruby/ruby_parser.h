// The Ruby parser: classes, Ruby modules (PACKAGE nodes), methods and
// top-level functions, require imports, the calls of each scope and method
// body, ActiveRecord-style data access, and the routes of ruby_routes.h.
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_ruby(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

}  // namespace tarnwick
