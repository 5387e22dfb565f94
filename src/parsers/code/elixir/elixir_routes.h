// The Phoenix router routes of an Elixir file, read from its syntax tree. A
// route is a verb macro (get, post, put, patch, delete, options, head: one
// route; resources: five) written as a statement of a router: of the body of
// a module that uses a router (`use Phoenix.Router`, `use Plug.Router`,
// `use MyAppWeb, :router`), or of a scope, live_session, if/unless or nested
// resources block standing there. Its path is its first argument when that is
// a string literal, joined to the prefixes of the scopes around it. Text in
// strings, comments, tests and keyword lists is never a route. Only the first
// route of each (method, path) key in the file is made.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

// The scope prefixes, outermost first, joined with the path: empty prefixes
// add nothing, every other one adds '/' (unless it starts with one) and
// itself without trailing '/'; then the path, after a '/' unless it starts
// with one.
std::string join_scope_path(std::span<const std::string_view> scopes, std::string_view path);

// Pushes the routes of the file (Medium ROUTE nodes) and, for a verb whose
// line names a handler (":name") after its path, a Bare HANDLED_BY reference.
void scan_elixir_routes(TSNode root, const SourceText& source, NodeId module_id, RepoId repo, FileParse& parse);

}  // namespace tarnwick
