// The IMPORTS cell every node of a code file carries: the sorted external
// packages the file imports, as a JSON array of strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "code-domain/parse_records.h"

namespace tarnwick {

// One import text reduced to its package name by the rules of the language.
std::optional<std::string> external_package(std::string_view text, std::string_view language);

// Appends the IMPORTS cell to every node of the parse, in node order.
void attach_imports_cell(FileParse& parse, std::string_view language);

}  // namespace tarnwick
