// Producer-to-consumer pairing by an exact key: the text after a fixed prefix
// of the qualified name, compared byte for byte (case-sensitive, untrimmed).
#pragma once

#include "model/repo_graph.h"
#include "resolvers/resolver_index.h"

namespace tarnwick {

// GRPC_CLIENT "grpc_client:{service}[.{method}]" → GRPC_SERVICE "grpc:{service}":
// the client's key ends before its first ".".
void resolve_grpc(MergedGraph& merged, const NodesByKind& nodes);

// QUEUE_PRODUCER "queue_producer:{queue}" → QUEUE_CONSUMER "queue_consumer:{queue}".
void resolve_queues(MergedGraph& merged, const NodesByKind& nodes);

// EVENT_EMITTER "event_emit:{event}" → EVENT_HANDLER "event_handle:{event}".
void resolve_events(MergedGraph& merged, const NodesByKind& nodes);

// CLI_INVOCATION "cli_invoke:{command}" → CLI_COMMAND "cli:{command}".
void resolve_cli(MergedGraph& merged, const NodesByKind& nodes);

}  // namespace tarnwick
