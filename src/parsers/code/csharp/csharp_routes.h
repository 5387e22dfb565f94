// ASP.NET routes written in the text of one C# declaration: verb attributes
// ([HttpGet("...")]), [Route("...")] and minimal-API registrations
// (.MapGet("...")). Every finding is a Strong route handled by the scanned
// declaration.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "code-domain/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

// The routes of one text as (method, path) pairs, in the order they are made:
// every verb attribute, then every [Route("..."), then every minimal-API call.
struct CsharpRoute {
    std::string_view method;
    std::string_view path;
    bool operator==(const CsharpRoute&) const = default;
};
std::vector<CsharpRoute> csharp_routes_in(std::string_view text);

// Makes the routes of the declaration's text, each handled by `handler`.
void scan_csharp_routes(TSNode declaration, const SourceText& source, NodeId handler, RepoId repo, FileParse& out);

}  // namespace tarnwick
