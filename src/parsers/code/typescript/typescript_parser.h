// The TypeScript-family parser: one TypeScript or JavaScript text (also the
// script of React, Angular and Vue files) into one FileParse, read with the
// TypeScript dialect of the grammar.
#pragma once

#include <string_view>

#include "code-domain/parse_records.h"
#include "code-domain/result.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_typescript(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

}  // namespace tarnwick
