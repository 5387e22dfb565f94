#include "parsers/code/extractors/services.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_services(std::string_view, std::string_view, const CodeNav&, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
