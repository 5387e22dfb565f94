#include "parsers/code/extractors/angular.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_angular(std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
