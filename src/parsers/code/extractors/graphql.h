// Text scanner: GraphQL operations and resolvers.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_graphql_operations(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_graphql_resolvers(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
