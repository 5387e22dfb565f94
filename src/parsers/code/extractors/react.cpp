#include "parsers/code/extractors/react.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_react(std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
