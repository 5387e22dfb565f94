#include "parsers/code/extractors/ts_routes.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_ts_routes(std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
