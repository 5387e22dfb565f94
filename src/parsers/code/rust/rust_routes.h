// Routes of a Rust file: method attributes in front of top-level functions
// (#[get("/users")], Strong, handled by the file's MODULE node), ".route("
// calls with their method functions and handlers (axum style), and builder
// chains that start with ".at(" or "Router::with_path(" (poem, salvo style).
// The scans read registrations written in code: a call inside a comment (a
// doc comment's example) or inside a literal registers nothing, and a path is
// the double-quoted literal written as the call's first argument, beginning
// with "/" (never a later literal, a format string's template or a variable).
#pragma once

#include <string_view>

#include "model/parse_records.h"
#include "text/literal_layout.h"

namespace tarnwick {

// One root attribute item, given as its whole text.
void rust_attribute_route(std::string_view attribute_text, NodeId module_id, RepoId repo, FileParse& parse);

// .route("/users", get(list_users).post(create_user)): one Medium route per
// method function, each with a HANDLED_BY reference to its handler's last
// path segment; a (method, path) pair is made once per file.
// `layout` is the source's comments and literals (source_layout of "rust").
void scan_rust_route_calls(std::string_view source, const SourceLayout& layout, NodeId module_id, RepoId repo,
                           FileParse& parse);

// .at("/a", get(a)) and Router::with_path("/a").get(a): one Medium route per
// method word within the call's arguments and the 256 bytes after it; no
// handler is read. A (method, path) pair is made once per file and pattern.
void scan_rust_builder_routes(std::string_view source, const SourceLayout& layout, std::string_view pattern,
                              RepoId repo, FileParse& parse);

}  // namespace tarnwick
