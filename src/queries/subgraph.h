// Restriction of a merged graph to a set of node ids, so that the text
// projections can render a scoped view (typically the top results of an
// activation) instead of the whole graph.
#pragma once

#include <span>

#include "model/repo_graph.h"

namespace tarnwick {

// A new, independent graph: one restricted repository graph per source graph
// (same order, same repo, possibly empty) holding the nodes whose id is in
// `ids` with all their cells, the edges and cross edges with both ends kept,
// and the names/qnames/kinds/parents/children entries of kept ids (parents
// only when the parent is kept too; child lists reduced to kept children,
// empty lists dropped). Build-time indexes and side lists stay empty. Only
// the set of values of `ids` matters: duplicates and unknown ids are harmless.
MergedGraph subgraph(const MergedGraph& graph, std::span<const NodeId> ids);

}  // namespace tarnwick
