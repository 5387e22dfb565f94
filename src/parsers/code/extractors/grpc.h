// Text scanner: gRPC clients in code files and gRPC services of .proto files.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_grpc_clients(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_grpc_services(std::string_view proto_text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
