#include "parsers/code/extractors/queues.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_queue_consumers(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_queue_producers(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
