// The two route scans of a Dart file's text: go_router's GoRoute(path: ...)
// (method ANY) and server-style verb calls (router.get('/users', ...)) whose
// receiver is no HTTP client. One set of route keys serves both scans, so a
// (method, path) pair is made once per file.
#pragma once

#include <string_view>

#include "model/parse_records.h"
#include "parsers/code/frame/parser_frame.h"

namespace tarnwick {

// Each "GoRoute(" takes the first acceptable `path: '...'` after it (1 to 256
// bytes, any quote), searched to the end of the text.
void scan_dart_goroute_paths(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made);

// ".get(", ".post(", ... followed by a quoted path starting with '/' (1 to
// 256 bytes), each verb in turn over the whole text.
void scan_dart_verb_routes(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made);

}  // namespace tarnwick
