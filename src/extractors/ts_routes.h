// Text scanner: server routes that a TypeScript-family file declares. Six
// forms feed one route table: verb calls on a router with a literal path and
// a handler after it, controller decorators under a class prefix, route
// objects handed to a `.route(` call, API files of file-system routers,
// server-endpoint files, and the routes object of a `Bun.serve(` call. Each
// distinct path becomes one ROUTE node "route:{path}" with one ROUTE_METHOD
// cell per method. Comments are never read: a registration quoted in a doc
// comment registers nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// Path -> lower-case method names ("get" ... "options", "all"), in the order
// first added, without repeats; paths in ascending byte order. A list is
// never empty.
struct RouteTable {
    std::map<std::string, std::vector<std::string>, std::less<>> routes;
};

// Adds one method to a path: a path holding "${" (a template substitution)
// is dropped, the method is lower-cased, a repeated method is kept once.
void add_route_method(RouteTable& table, std::string_view path, std::string_view method);

// The method a token names, case-insensitively after trimming white space:
// GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS, and "*", ANY or ALL as
// "all". None for any other text.
std::optional<std::string_view> http_method_token(std::string_view token);

// The raw content of the first string literal after the text's first "("
// (double quote, single quote or backtick; a backslash skips the byte after
// it). None without "(", when a ")" comes before any quote, or when the
// literal is unclosed.
std::optional<std::string_view> first_string_argument(std::string_view text);

// The methods of a comma-separated list such as 'GET', "post": each piece
// trimmed of white space, then of quotes, then read by http_method_token;
// pieces naming no method are dropped.
std::vector<std::string> method_list_tokens(std::string_view list);

// The ROUTE_METHOD payload of one method:
// {"method":"GET","handler":"","file":"{rel path}","line":0,"col":0}.
std::string route_method_json(std::string_view method, std::string_view rel_path);
std::vector<Cell> route_method_cells(const std::vector<std::string>& methods, std::string_view rel_path);

// What a route file exports: for GET, POST, PUT, DELETE, PATCH, OPTIONS,
// HEAD in this order, the lower-case name when the text holds
// "export async function {}", "export function {}" or "export const {}";
// when none does and the text holds "export default", just "all".
std::vector<std::string> exported_route_methods(std::string_view text);

// A file-system path piece with every "[name]" (also "[...name]") written as
// ":name": users/[id] gives users/:id.
std::string bracket_segment_params(std::string_view piece);

// The route of an API file ("pages/api/..." or "app/api/.../route.ts") and
// of a server-endpoint file (".../routes/...+server.ts"), read from the rel
// path with "\" taken as "/"; none when the path is not such a file.
std::optional<std::string> api_file_route(std::string_view normalised_path);
std::optional<std::string> server_endpoint_route(std::string_view normalised_path);

// ROUTE nodes, Medium, no edges, in ascending path order.
ExtractorOutput extract_ts_routes(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

}  // namespace tarnwick
