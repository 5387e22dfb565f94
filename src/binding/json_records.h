// The compact JSON texts of node and edge records handed to Python.
#pragma once

#include <string>

#include "model/repo_graph.h"

namespace tarnwick {

// [{"id","kind","name","qname","confidence","path","start_line","end_line"},...]
// over every graph in order; lines are 1-based, the three location keys all
// null when a node has no location.
std::string nodes_json(const MergedGraph& merged);

// [{"from","to","category"},...]: every graph's edges in order, then the
// cross edges.
std::string edges_json(const MergedGraph& merged);

// The node records of one parsed file, without the location keys.
std::string file_nodes_json(const FileParse& parse);

}  // namespace tarnwick
