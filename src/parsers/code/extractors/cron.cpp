#include "parsers/code/extractors/cron.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_cron_jobs(std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
