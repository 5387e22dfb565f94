#include "parsers/code/extractors/graphql.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_graphql_operations(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_graphql_resolvers(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
