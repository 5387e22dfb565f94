// The last stage of every build, after the cross-stack resolvers: test-path
// demotion, TESTS and DOCUMENTS cross edges, provenance cells, and the final
// order of the cross edges.
#pragma once

#include "graph/tarnwick.h"

namespace tarnwick {

void post_link_pass(MergedGraph& merged);

}  // namespace tarnwick
