// Solidity files: contracts, libraries and interfaces with their functions,
// events, state variables, enums and structs; weak inheritance edges named by
// convention; EVENT_FLOWS edges from functions to the events they emit; call
// records; and one import per import directive.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_solidity(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The module path of an import directive's text: the string literal it
// holds, whatever the form; a directive without a closed literal gives its
// text less the "import" word, the semicolon and outer double quotes.
std::string solidity_import_path(std::string_view directive);

}  // namespace tarnwick
