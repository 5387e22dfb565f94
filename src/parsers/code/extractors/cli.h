// Text scanner: CLI commands a file defines and CLI invocations it makes.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_cli_commands(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_cli_invocations(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
