#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_grpc_clients(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_grpc_services(std::string_view proto_text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
