// Links nodes of different repositories that stand for the same thing: the
// same qualified name for entities, schedules, configuration keys,
// infrastructure resources and package dependencies, the same short name for
// schema-like classes. Nodes of one repository are never linked with each
// other; every edge points from the node met first to the one met later.
#pragma once

#include "model/repo_graph.h"
#include "resolvers/resolver_index.h"

namespace tarnwick {

// CLASS, INTERFACE or STRUCT directly under a MODULE whose qualified name
// holds a schema word ("Schema", "DTO", "Model", ...), grouped by short name;
// the edge takes the weaker of the two modules' confidences.
void resolve_shared_schemas(MergedGraph& merged, const NodesByKind& nodes);

void resolve_shared_data_entities(MergedGraph& merged, const NodesByKind& nodes);    // DATA_ENTITY, SHARES_DATA_ENTITY
void resolve_shared_cron_jobs(MergedGraph& merged, const NodesByKind& nodes);        // CRON_JOB, SHARES_CRON_SCHEDULE
void resolve_shared_config_keys(MergedGraph& merged, const NodesByKind& nodes);      // CONFIG_KEY, SHARES_CONFIG
void resolve_shared_infra_resources(MergedGraph& merged, const NodesByKind& nodes);  // INFRA_RESOURCE, SHARES_INFRA_REF
void resolve_shared_package_deps(MergedGraph& merged, const NodesByKind& nodes);     // PACKAGE_DEP, SHARES_DEPENDENCY

}  // namespace tarnwick
