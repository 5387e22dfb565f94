#include "parsers/code/extractors/grpc.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_grpc_clients(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_grpc_services(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
