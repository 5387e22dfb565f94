#pragma once

#include <string_view>

#include "model/parse_records.h"
#include "base/result.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_scala(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

}  // namespace tarnwick
