#include "graph/resolvers.h"

namespace tarnwick {

// Each pairs nothing until its rules land.
void resolve_http(MergedGraph&) {}
void resolve_grpc(MergedGraph&) {}
void resolve_queues(MergedGraph&) {}
void resolve_graphql(MergedGraph&) {}
void resolve_websockets(MergedGraph&) {}
void resolve_events(MergedGraph&) {}
void resolve_shared_schemas(MergedGraph&) {}
void resolve_cli(MergedGraph&) {}
void resolve_shared_data_entities(MergedGraph&) {}
void resolve_shared_cron_jobs(MergedGraph&) {}
void resolve_shared_config_keys(MergedGraph&) {}
void resolve_shared_infra_resources(MergedGraph&) {}
void resolve_shared_package_deps(MergedGraph&) {}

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
