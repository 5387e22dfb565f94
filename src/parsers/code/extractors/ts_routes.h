// Text scanner: Server routes of TypeScript-family files.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_ts_routes(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

}  // namespace tarnwick
