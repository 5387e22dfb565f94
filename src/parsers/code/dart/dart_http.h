// HTTP client calls in the bodies of Dart class members: a call on a client
// receiver (_dio.get('/users')) whose verb is an HTTP method and whose first
// string argument is a path becomes an ENDPOINT node with a CALLS edge.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>

#include "model/parse_records.h"
#include "parsers/code/frame/parser_frame.h"

namespace tarnwick {

// A receiver that names an HTTP client: without its leading '_' and in lower
// case, it contains "dio", is "http", or ends with "client" or "api".
bool is_dart_http_client_receiver(std::string_view receiver);

// Every client call in the body (closures not entered), later siblings
// before earlier ones, each handed to the file's endpoint set with `caller`.
void detect_dart_http_calls(TSNode body, NodeId caller, const ParseInput& input, FileParse& parse,
                            EndpointSet& endpoints);

}  // namespace tarnwick
