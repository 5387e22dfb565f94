// Text scanner: React components, hooks and client routes.
#pragma once

#include <string_view>

#include "extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_react(std::string_view text, std::string_view module_qname, NodeId module_id, RepoId repo);

}  // namespace tarnwick
