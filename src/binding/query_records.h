// Compact JSON arrays of the query records returned to Python: keys in a
// fixed order, absent optionals as null, floats in shortest round-trip form
// laid out as 0.00001 / 1e+16, never as 1e-05.
#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "queries/query_results.h"
#include "text/json_text.h"

namespace tarnwick {

Result<std::string> write_json_array(std::span<const NodeHit> records);
Result<std::string> write_json_array(std::span<const BlastRecord> records);
Result<std::string> write_json_array(std::span<const CrossStackHop> records);
Result<std::string> write_json_array(std::span<const CoverageNote> records);
Result<std::string> node_hits_to_json(std::span<const NodeHit> records);

// The pieces, for the tests and other writers.
void append_json_float(std::string& out, double value);

}  // namespace tarnwick
