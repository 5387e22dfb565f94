// Client-to-server pairing where the names need only resemble each other:
// GraphQL operations and resolvers by containment, WebSocket clients and
// handlers by a shared suffix, both ignoring case (full Unicode lower-casing).
#pragma once

#include "model/repo_graph.h"
#include "resolvers/resolver_index.h"

namespace tarnwick {

// GRAPHQL_OPERATION "graphql_op:{name}" → GRAPHQL_RESOLVER
// "graphql_resolver:{field}" when, lower-cased, the names are equal or one
// contains the other (an empty name matches everything).
void resolve_graphql(MergedGraph& merged, const NodesByKind& nodes);

// WS_CLIENT "ws_client:{path}" → WS_HANDLER "ws:{path}" when, with "/"
// trimmed at both ends and lower-cased, one text ends with the other; a
// client "ws" reaches every handler, a handler "default" or "ws" every client.
void resolve_websockets(MergedGraph& merged, const NodesByKind& nodes);

}  // namespace tarnwick
