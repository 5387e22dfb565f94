#include "parsers/code/extractors/websocket.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_ws_handlers(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_ws_clients(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
