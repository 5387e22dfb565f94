/*
 * Declares the entry point that parses one Scala source file into a FileParse or a ParseError.
 */
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_scala(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

}  // namespace tarnwick
