// Text scanner: WebSocket handlers and clients.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_ws_handlers(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_ws_clients(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
