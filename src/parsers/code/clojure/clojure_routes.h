// The two route scans of a Clojure file's text: Compojure-style verb macros
// ((GET "/users" ...)) and reitit-style vectors (["/users" {:get ...}]). One
// set of route keys serves both, so a (method, path) pair is made once per
// file. Neither reads a handler.
#pragma once

#include <string_view>

#include "model/parse_records.h"
#include "parsers/code/frame/parser_frame.h"

namespace tarnwick {

// `(VERB "path"` for GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS and ANY in
// turn; any non-empty path up to the next double quote.
void scan_clojure_verb_routes(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made);

// A double-quoted path starting with '/' whose nearest '[' lies within the 32
// bytes before it (no line feed, ')' or ']' between), with the methods named
// as keywords (:get, :post, ...) in the first {...} after the path.
void scan_clojure_vector_routes(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made);

}  // namespace tarnwick
