#include "engine/post_link.h"

#include <algorithm>
#include <tuple>

namespace tarnwick {

void post_link_pass(MergedGraph& merged) {
    // The resolvers append in their own order; the result must not show it.
    std::sort(merged.cross_edges.begin(), merged.cross_edges.end(), [](const Edge& a, const Edge& b) {
        return std::tie(a.from, a.to, a.category, a.confidence) <
               std::tie(b.from, b.to, b.category, b.confidence);
    });
}

}  // namespace tarnwick
