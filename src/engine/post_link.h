// The last stage of every build, after the cross-stack resolvers: test-path
// demotion, unconfirmed routes and endpoints, TESTS and DOCUMENTS cross edges,
// provenance cells, and the final order of the cross edges.
#pragma once

#include <optional>
#include <string_view>

#include "model/repo_graph.h"

namespace tarnwick {

// At most this many DOCUMENTS targets per documentation section, and this
// many equally scored modules per test module.
inline constexpr std::size_t max_documented_per_section = 25;
inline constexpr std::size_t max_tested_per_module = 3;

void post_link_pass(MergedGraph& merged);

// A qualified name of test code: a test, tests, __tests__ or spec segment
// inside or at the start, or a last segment test_*, *_test, *_spec, *.test or
// *.spec (ASCII case-insensitive).
bool is_test_qname(std::string_view qname);

// The provenance word of a node without an ORIGIN cell: "dependency",
// "synthetic", "generated", "generated_proto" or "test_fixture", or nothing.
// file is the stored location text (still JSON-escaped), empty when none.
std::optional<std::string_view> provenance_word(std::optional<NodeKind> kind, std::string_view qname,
                                                std::string_view file);

}  // namespace tarnwick
