// Both sides of Swift HTTP traffic: URL(...) literals in function and method
// bodies become ENDPOINT nodes (the method from an assignment to
// ".httpMethod" in the same body), and Vapor registrations such as
// app.get("users", ":id", use: show) on a route builder become ROUTE nodes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "model/parse_records.h"
#include "parsers/code/frame/parser_frame.h"

namespace tarnwick {

// The content of a single-line string literal: its text pieces in order, each
// interpolation replaced by "${…}"; escape sequences are dropped.
struct SwiftStringContent {
    std::string text;
    bool interpolated = false;
};

SwiftStringContent swift_string_literal_text(TSNode literal, const SourceText& source);

// The node itself when it is a "line_string_literal", else the first such
// node among its descendants in source order (pre-order).
std::optional<TSNode> first_swift_string_literal(TSNode node);

// ENDPOINT nodes for the calls of URL in one function or method body, each
// with a CALLS edge from the caller.
void detect_swift_url_endpoints(TSNode body, NodeId caller, const ParseInput& input, FileParse& out,
                                EndpointSet& endpoints);

// Medium ROUTE nodes for the Vapor registrations of the file, each route made
// once per file. A registration is a verb call (get, post, put, patch,
// delete, head, options) on a route builder: `app`, `routes`, `router`, a
// RoutesBuilder parameter, a variable assigned from `.grouped(...)`, the
// parameter of a `.group(...) { builder in }` closure, or `.routes` and
// `.grouped(...)` of one of these. Its path is "/" and its leading unlabelled
// string literals joined with "/" (as written); a labelled argument or a URL
// literal ends them. Comments and strings are never read.
void scan_swift_vapor_routes(TSNode root, const SourceText& source, RepoId repo, FileParse& out);

}  // namespace tarnwick
