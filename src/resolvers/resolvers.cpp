#include "resolvers/resolvers.h"

namespace tarnwick {

void resolve_cross_stack(MergedGraph& merged) {
    const NodesByKind nodes = nodes_by_kind(merged);
    resolve_http(merged, nodes);
    resolve_grpc(merged, nodes);
    resolve_queues(merged, nodes);
    resolve_graphql(merged, nodes);
    resolve_websockets(merged, nodes);
    resolve_events(merged, nodes);
    resolve_shared_schemas(merged, nodes);
    resolve_cli(merged, nodes);
    resolve_shared_data_entities(merged, nodes);
    resolve_shared_cron_jobs(merged, nodes);
    resolve_shared_config_keys(merged, nodes);
    resolve_shared_infra_resources(merged, nodes);
    resolve_shared_package_deps(merged, nodes);
}

}  // namespace tarnwick
