#include "parsers/code/extractors/data_entities.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_data_sources(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_data_entities(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
