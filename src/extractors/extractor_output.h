// What one extractor returns for one file: the nodes it found, the edges it
// drew (most extractors draw none), and a nav holding exactly those nodes.
#pragma once

#include <vector>

#include "model/parse_records.h"

namespace tarnwick {

struct ExtractorOutput {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    CodeNav nav;
};

}  // namespace tarnwick
