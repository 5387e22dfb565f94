// Test helper for extractor outputs.
#pragma once

#include <string>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The qualified names of the output's nodes, in node order, as its nav
// registers them (a node missing from the nav gives "<unregistered>").
inline std::vector<std::string> output_qnames(const ExtractorOutput& output) {
    std::vector<std::string> out;
    for (const Node& node : output.nodes) {
        const auto found = output.nav.qnames.find(node.id);
        out.push_back(found == output.nav.qnames.end() ? "<unregistered>" : found->second);
    }
    return out;
}

}  // namespace tarnwick
