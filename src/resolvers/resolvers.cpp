/*
 * Runs every cross-stack resolver over one merged graph, and all of them share a single
 * NodesByKind built up front.
 */
#include "resolvers/resolvers.h"

#include "base/stop_check.h"

namespace tarnwick {

void resolve_cross_stack(MergedGraph& merged) {
    // nodes points into merged.graphs; the resolvers append only to cross_edges, so these pointers
    // stay valid until the last resolver returns.
    const NodesByKind nodes = nodes_by_kind(merged);
    using Resolver = void (*)(MergedGraph&, const NodesByKind&);
    static constexpr Resolver in_order[] = {
        resolve_http,
        resolve_grpc,
        resolve_queues,
        resolve_graphql,
        resolve_websockets,
        resolve_events,
        resolve_shared_schemas,
        resolve_cli,
        resolve_shared_data_entities,
        resolve_shared_cron_jobs,
        resolve_shared_config_keys,
        resolve_shared_infra_resources,
        resolve_shared_package_deps,
    };
    // A stopped build drops the edges; the resolvers left need not run.
    for (const Resolver resolve : in_order) {
        // The stop is checked before each resolver; inside a resolver, the loops poll stop_polled
        // themselves.
        if (stop_polled_now()) return;
        resolve(merged, nodes);
    }
}

}  // namespace tarnwick
