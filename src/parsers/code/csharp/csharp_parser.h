// C#: namespaces, usings, types with their bases, members and constants,
// constructor injection and the calls made in method bodies; the routes of
// the file come from csharp_routes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_csharp(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The bare name of a type as written: generic arguments and namespace
// qualifiers dropped (System.Collections.Generic.IList<int> gives IList).
std::string_view csharp_simple_type_name(std::string_view type_text);

}  // namespace tarnwick
