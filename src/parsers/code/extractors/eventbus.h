// Text scanner: Event emitters and event handlers.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_event_emitters(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_event_handlers(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
