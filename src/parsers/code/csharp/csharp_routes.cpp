#include "parsers/code/csharp/csharp_routes.h"

#include <array>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/frame/scan_text.h"

namespace tarnwick {
namespace {

struct RouteNeedle {
    std::string_view needle;
    std::string_view method;
};

constexpr std::array<RouteNeedle, 7> verb_attributes = {{
    {"[HttpGet", "GET"},
    {"[HttpPost", "POST"},
    {"[HttpPut", "PUT"},
    {"[HttpDelete", "DELETE"},
    {"[HttpPatch", "PATCH"},
    {"[HttpHead", "HEAD"},
    {"[HttpOptions", "OPTIONS"},
}};

constexpr RouteNeedle route_attribute = {"[Route(\"", "ANY"};

constexpr std::array<RouteNeedle, 7> minimal_api_calls = {{
    {".MapGet(\"", "GET"},
    {".MapPost(\"", "POST"},
    {".MapPut(\"", "PUT"},
    {".MapDelete(\"", "DELETE"},
    {".MapPatch(\"", "PATCH"},
    {".MapHead(\"", "HEAD"},
    {".MapOptions(\"", "OPTIONS"},
}};

// Every needle whose path is the text up to the next double quote. Once no
// double quote is left, no later occurrence can have a path either.
void quoted_path_routes(std::string_view text, const RouteNeedle& row, std::vector<CsharpRoute>& out) {
    bool quotes_left = true;
    for_each_occurrence(text, row.needle, [&](std::size_t at) {
        const std::size_t start = at + row.needle.size();
        const std::size_t end = quotes_left ? text.find('"', start) : std::string_view::npos;
        if (end == std::string_view::npos) {
            quotes_left = false;
            return start;
        }
        out.push_back(CsharpRoute{row.method, text.substr(start, end - start)});
        return start;
    });
}

// A verb attribute takes its path only from a string written directly as its
// first argument; without one (no arguments, a named argument) it is "/".
void verb_attribute_routes(std::string_view text, const RouteNeedle& row, std::vector<CsharpRoute>& out) {
    bool quotes_left = true;
    for_each_occurrence(text, row.needle, [&](std::size_t at) {
        const std::size_t after = at + row.needle.size();
        if (text.substr(after, 2) != "(\"") {
            out.push_back(CsharpRoute{row.method, "/"});
            return after;
        }
        const std::size_t start = after + 2;
        const std::size_t end = quotes_left ? text.find('"', start) : std::string_view::npos;
        if (end == std::string_view::npos) {
            quotes_left = false;
            return after;
        }
        out.push_back(CsharpRoute{row.method, text.substr(start, end - start)});
        return after;
    });
}

}  // namespace

std::vector<CsharpRoute> csharp_routes_in(std::string_view text) {
    std::vector<CsharpRoute> routes;
    for (const RouteNeedle& row : verb_attributes) verb_attribute_routes(text, row, routes);
    quoted_path_routes(text, route_attribute, routes);
    for (const RouteNeedle& row : minimal_api_calls) quoted_path_routes(text, row, routes);
    return routes;
}

void scan_csharp_routes(TSNode declaration, const SourceText& source, NodeId handler, RepoId repo, FileParse& out) {
    const std::string_view text = node_text(declaration, source);
    for (const CsharpRoute& route : csharp_routes_in(text)) make_route_node(route.method, route.path, handler, repo, out);
}

}  // namespace tarnwick
