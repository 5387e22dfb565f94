// Text scanner: Data sources (databases, caches, blob stores, search indexes, email services)
// and data entities a file accesses.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_data_sources(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_data_entities(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
