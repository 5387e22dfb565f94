// ASP.NET routes written in the text of one C# declaration: verb attributes
// ([HttpGet("...")]), [Route("...")] and minimal-API registrations
// (.MapGet("...")). Every finding is a Strong route handled by the scanned
// declaration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"
#include "text/literal_layout.h"

namespace tarnwick {

// The routes of one text as (method, path) pairs, in the order they are made:
// every verb attribute, then every [Route("..."), then every minimal-API call.
struct CsharpRoute {
    std::string_view method;
    std::string_view path;
    bool operator==(const CsharpRoute&) const = default;
};
std::vector<CsharpRoute> csharp_routes_in(std::string_view text);

// The minimal-API groups of a file: every `.MapGroup("...")` with its path,
// and the prefix each variable assigned a group stands for
// (`var g = app.MapGroup("/api").MapGroup("v1")` makes g "/api/v1"; a group
// made from another group's variable extends its prefix).
struct CsharpRouteGroups {
    std::vector<std::pair<std::size_t, std::string_view>> map_groups;  // offset of ".MapGroup(", path
    std::unordered_map<std::string, std::string> prefixes;             // variable -> prefix
    // The file's comments, read over when a receiver chain is followed back:
    // a comment ending in "." before `api.MapGet(...)` is no link of its chain.
    std::vector<TextSpan> comments;
};
CsharpRouteGroups csharp_route_groups(std::string_view source);

// What lies over the routes of each method, recorded while the declarations
// are walked: every type with the type around it, its own [Route] template
// ("[controller]" replaced) and its controller name; every method with its
// byte span, its type and its name. Looked up by offset, so that a type's
// scan, which reads its methods' attributes again, finds the same prefixes
// without climbing the tree.
struct CsharpRoutePrefixes {
    static constexpr std::size_t no_type = static_cast<std::size_t>(-1);
    struct Type {
        std::size_t parent = no_type;
        std::optional<std::string> route_template;
        std::string_view name;
        std::string_view controller;  // the type's name without a trailing "Controller"
    };
    struct Method {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t type = no_type;
        std::string_view action;
        NodeId id = 0;
    };
    // A minimal-API route registered with a method's name as its handler
    // (`api.MapGet("/items", GetAllItems)`): its HANDLED_BY edge from the
    // registering method's scan, to be led to the named method once every
    // method of the file is known.
    struct NamedHandler {
        std::size_t edge = 0;         // index in the parse's edges
        std::size_t registering = 0;  // index in `methods`
        std::string_view type;        // the name's qualifier (`CatalogApi.`), empty when bare
        std::string_view method;
    };
    std::vector<Type> types;
    std::vector<Method> methods;  // in source order
    // The path each method attribute or minimal-API call serves, by its
    // offset: made by the method's scan, read again by the scans of its types;
    // none where the attribute maps no path of its own.
    std::unordered_map<std::size_t, std::optional<std::string>> served_paths;
    std::vector<NamedHandler> named_handlers;
};

// Records a type under the type around it (no_type for none); returns its
// index.
std::size_t add_csharp_route_type(TSNode type, std::size_t parent, const SourceText& source,
                                  CsharpRoutePrefixes& prefixes);

// Records a method of the type at `type_index`, whose node is `id`.
void add_csharp_route_method(TSNode method, std::size_t type_index, NodeId id, const SourceText& source,
                             CsharpRoutePrefixes& prefixes);

// Makes the routes of the declaration's text, each handled by `handler`.
// A route whose attribute stands on a method (found by the method's scan or
// again by its types') serves the [Route] templates of the types around the
// method joined with its own (outermost first; "[controller]" is the class
// name without a trailing "Controller", "[action]" the method name; a
// template beginning with "/" or "~/" replaces them); a verb attribute
// without a path maps that prefix, and none at all when no type has a
// template. A minimal-API registration serves the groups of its receiver
// chain. A path joined to a prefix is rooted ("api/x" serves "/api/x"). A
// type's own [Route] stays as written.
void scan_csharp_routes(TSNode declaration, const SourceText& source, const CsharpRouteGroups& groups,
                        CsharpRoutePrefixes& prefixes, NodeId handler, RepoId repo, FileParse& out);

// After the walk: leads the HANDLED_BY edge of each route registered with a
// method's name to that method, when the file declares it (in the
// registering method's type first, else in one type of the file only).
void redirect_named_csharp_handlers(const CsharpRoutePrefixes& prefixes, FileParse& out);

}  // namespace tarnwick
