/*
 * Runs the thirteen cross-stack resolvers over one merged build, each once and in a fixed order;
 * all share merged, so a later call sees what earlier calls left there.
 */
#include "graph/resolvers.h"

namespace tarnwick {

void resolve_cross_stack(MergedGraph& merged) {
    resolve_http(merged);
    resolve_grpc(merged);
    resolve_queues(merged);
    resolve_graphql(merged);
    resolve_websockets(merged);
    resolve_events(merged);
    resolve_shared_schemas(merged);
    resolve_cli(merged);
    resolve_shared_data_entities(merged);
    resolve_shared_cron_jobs(merged);
    resolve_shared_config_keys(merged);
    resolve_shared_infra_resources(merged);
    resolve_shared_package_deps(merged);
}

}  // namespace tarnwick
