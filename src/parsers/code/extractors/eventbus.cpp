#include "parsers/code/extractors/eventbus.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_event_emitters(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_event_handlers(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
