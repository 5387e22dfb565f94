// Scala HTTP routes found in the file text: the akka-http path("...")
// directive (any method) and the http4s pattern METHOD -> Root / ... with the
// path built from its segments. Every route is Medium and carries no handler.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "model/parse_records.h"

namespace tarnwick {

// The (method, path) pairs already made in one file, shared by both scans.
using ScalaRouteSet = std::set<std::pair<std::string, std::string>>;

// A route with '/' put in front of a path lacking one; a pair already in
// `seen` makes nothing.
void make_scala_route_node(std::string_view method, std::string_view path, RepoId repo, FileParse& out,
                           ScalaRouteSet& seen);

void scan_scala_path_routes(std::string_view text, RepoId repo, FileParse& out, ScalaRouteSet& seen);

void scan_scala_root_routes(std::string_view text, RepoId repo, FileParse& out, ScalaRouteSet& seen);

}  // namespace tarnwick
