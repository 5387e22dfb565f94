// Route registrations in one Go function or method body: groups made with
// Group, registrations named after an HTTP method (GET/Get ... OPTIONS/
// Options, All), Handle and HandleFunc, and HandleFunc(...).Methods(...)
// chains. Each registration pushes a ROUTE node "route:{path}" with one Json
// ROUTE_METHOD cell {"method","handler","file","line","col"} and, when the
// handler is a name or a selector on a name, a HANDLED_BY reference.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "parsers/code/go/go_file.h"

namespace tarnwick {

// Router variable -> path prefix of the groups declared in one body.
using GoGroupPrefixes = std::unordered_map<std::string, std::string>;

// "GET"/"Get" -> "GET" ... "OPTIONS"/"Options" -> "OPTIONS", "All" -> "ANY";
// nothing for any other spelling.
std::optional<std::string_view> go_route_method(std::string_view name);

// A group prefix joined with a registered path: "/api" + "/users" and
// "/api/" + "users" give "/api/users"; a prefix without the leading "/" is
// rooted ("base" + "/metrics" gives "/base/metrics"); an empty prefix keeps
// the path; the path "/" keeps the (rooted) prefix as it is.
std::string go_join_route_path(std::string_view prefix, std::string_view path);

// Scans one body (not entering function literals) with a fresh group table.
void scan_go_routes(TSNode body, const GoFile& file, GoState& state);

}  // namespace tarnwick
