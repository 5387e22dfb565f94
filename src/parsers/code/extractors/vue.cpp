#include "parsers/code/extractors/vue.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_vue(std::string_view, std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
