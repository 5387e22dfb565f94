// Producer-to-consumer pairing by an exact key: the text after a fixed prefix
// of the qualified name, compared byte for byte (case-sensitive, untrimmed).
#pragma once

#include "model/repo_graph.h"
#include "resolvers/resolver_index.h"

namespace tarnwick {

// GRPC_CLIENT "grpc_client:{service}[.{method}]" → GRPC_SERVICE "grpc:{service}":
// the client's key ends before its first ".". When some repository's code
// implements the service, its clients reach only the services implemented
// in code; otherwise every service of the name.
void resolve_grpc(MergedGraph& merged, const NodesByKind& nodes);

// Whether the service node stands for an implementation in the graph's code:
// a registration found in a code file puts it under that file's MODULE; a
// .proto file, which no parser reads, declares it without one.
bool implemented_in_code(const RepoGraph& graph, NodeId service);

// QUEUE_PRODUCER "queue_producer:{queue}" → QUEUE_CONSUMER "queue_consumer:{queue}".
void resolve_queues(MergedGraph& merged, const NodesByKind& nodes);

// EVENT_EMITTER "event_emit:{event}" → EVENT_HANDLER "event_handle:{event}".
void resolve_events(MergedGraph& merged, const NodesByKind& nodes);

// CLI_INVOCATION "cli_invoke:{command}" → CLI_COMMAND "cli:{command}".
void resolve_cli(MergedGraph& merged, const NodesByKind& nodes);

}  // namespace tarnwick
