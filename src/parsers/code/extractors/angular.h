// Text scanner: Angular components, services, guards, directives, pipes and client routes.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_angular(std::string_view text, std::string_view module_qname, NodeId module_id, RepoId repo);

}  // namespace tarnwick
