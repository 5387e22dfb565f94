#include "parsers/code/extractors/cli.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_cli_commands(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_cli_invocations(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
