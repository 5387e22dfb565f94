// The cross-stack stage: thirteen stateless resolvers that pair producers
// with consumers, and link same-named things, across every repository graph
// of one build. They read only the repository graphs (never cross_edges) and
// only append to merged.cross_edges, so their order decides only the order of
// appending, which the post-link pass's sort hides.
#pragma once

#include "model/repo_graph.h"
#include "resolvers/exact_key_resolvers.h"
#include "resolvers/http_resolver.h"
#include "resolvers/name_matching_resolvers.h"
#include "resolvers/same_name_linkers.h"

namespace tarnwick {

// All thirteen, once each, in their fixed order: HTTP, gRPC, queues, GraphQL,
// WebSocket, events, schemas, CLI, data entities, schedules, configuration
// keys, infrastructure resources, package dependencies.
void resolve_cross_stack(MergedGraph& merged);

}  // namespace tarnwick
