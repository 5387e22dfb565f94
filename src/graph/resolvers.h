// The cross-stack stage: thirteen stateless resolvers that pair producers
// with consumers across every repository graph of one build. Each only
// appends to merged.cross_edges.
#pragma once

#include "graph/tarnwick.h"

namespace tarnwick {

void resolve_http(MergedGraph& merged);
void resolve_grpc(MergedGraph& merged);
void resolve_queues(MergedGraph& merged);
void resolve_graphql(MergedGraph& merged);
void resolve_websockets(MergedGraph& merged);
void resolve_events(MergedGraph& merged);
void resolve_shared_schemas(MergedGraph& merged);
void resolve_cli(MergedGraph& merged);
void resolve_shared_data_entities(MergedGraph& merged);
void resolve_shared_cron_jobs(MergedGraph& merged);
void resolve_shared_config_keys(MergedGraph& merged);
void resolve_shared_infra_resources(MergedGraph& merged);
void resolve_shared_package_deps(MergedGraph& merged);

// All thirteen, once each, in the order above.
void resolve_cross_stack(MergedGraph& merged);

}  // namespace tarnwick
