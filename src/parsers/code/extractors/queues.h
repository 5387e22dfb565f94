// Text scanner: Queue consumers and producers.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_queue_consumers(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_queue_producers(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
