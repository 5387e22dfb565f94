// The frame every source parser builds on: the tree-sitter set-up with its two
// errors, the file's MODULE node, definition nodes hung under their scope,
// call records, unresolved references, the two route-node forms and the
// hand-over of HTTP client calls to make_endpoint_node.
//
// A parser entry typically reads:
//   SiblingIndex siblings;
//   const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
//   auto started = start_parse(tree_sitter_xxx(), input);
//   if (!started) return fail(std::move(started).error());
//   FileParse& parse = started->parse;   // holds the MODULE node already
//   ... walk started->root with started->module as the first scope ...
//   return std::move(started->parse);
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "model/endpoint.h"
#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"
#include "parsers/code/node_builders.h"
#include "parsers/code/syntax_tree.h"

namespace tarnwick {

// What one parser entry is given.
struct ParseInput {
    SourceText source;             // the whole file text
    std::string_view rel_path;     // repository-relative path: POSITION cells, HttpClientCall.file
    std::string_view module_path;  // the file's module qualified name (a::b::c)
    RepoId repo = 0;
    SiblingIndex* siblings = nullptr;  // the parse's index of its tree, for the documentation lookups
};

// Where a definition stands while a walk goes on: the qualified name and id
// of the enclosing node (at first the MODULE node).
struct Scope {
    std::string qname;
    NodeId id = 0;
};

// A parse that has been set up: the tree (kept alive for the walk), its root,
// the FileParse holding the MODULE node, and the module as the first scope.
struct StartedParse {
    SyntaxTree tree;
    TSNode root{};
    FileParse parse;
    Scope module;
};

// Creates a parser for the grammar, parses the whole text once and makes the
// MODULE node. Errors: LanguageInit ("Incompatible language version {v}.
// Expected minimum 13, maximum 15") when the grammar's ABI is refused, NoTree
// when the runtime gives no tree. Syntax errors in the text are no error.
Result<StartedParse, ParseError> start_parse(const TSLanguage* language, const ParseInput& input);

// Pushes the MODULE node (Strong; CODE = text of the root, POSITION of the
// root, never DOC) and registers it with the last "::" segment of the module
// path as its name and no parent. Returns its id.
NodeId make_module_node(TSNode root, const ParseInput& input, FileParse& parse);

// Makes one definition node: qualified name "{scope}::{name}", Strong, cells
// from build_node_cells(declaration), an edge scope -> node of `category`
// (DEFINES, or CONTAINS for namespace- and package-like containers), and the
// registration under the scope. Returns the new node as the scope for the
// declaration's members. Callers skip a declaration whose name is unreadable.
// A definition deeper than max_definition_depth named scopes makes nothing
// and returns `scope` itself, so its members make nothing either.
Scope add_definition_node(TSNode declaration, std::string_view name, NodeKind kind, const Scope& scope,
                          EdgeCategory category, const ParseInput& input, FileParse& parse);

// add_definition_node for a node whose qualified name is not "{scope}::{name}"
// (a namespace named by its own dotted name alone): the same node, edge and
// registration under the scope, with `qname` as its qualified name. `name`
// must not view into the string moved in as `qname`: moving a short string
// leaves the old bytes behind, first one cleared.
Scope add_definition_node_as(TSNode declaration, std::string_view name, std::string qname, NodeKind kind,
                             const Scope& scope, EdgeCategory category, const ParseInput& input, FileParse& parse);

// add_definition_node_as for a node whose short name is the last "::"
// segment of its own qualified name (a namespace A.B.C, named C).
Scope add_definition_node_named_by_qname(TSNode declaration, std::string qname, NodeKind kind, const Scope& scope,
                                         EdgeCategory category, const ParseInput& input, FileParse& parse);

// add_definition_node_as with cells the caller built (a definition spread
// over several syntax nodes, or one whose documentation lies elsewhere).
Scope add_definition_node_with_cells(std::vector<Cell> cells, std::string_view name, std::string qname,
                                     NodeKind kind, const Scope& scope, EdgeCategory category,
                                     const ParseInput& input, FileParse& parse);

// How the receiver of a call looks, for the common qualifier mapping.
enum class ReceiverForm {
    None,        // f(x)                        -> Bare(name)
    Self,        // this.f(), self.f()          -> SelfMethod(name)
    Super,       // super.f() (where a language says so) -> SuperMethod(name)
    Identifier,  // obj.f(), Pkg.f(), ns::f()   -> Attribute{receiver, name}
    Other,       // a.b.f(), f().g()            -> ComplexReceiver{receiver, name}
};

// The qualifier of one call site. A ComplexReceiver keeps its receiver as
// written, cut by receiver_text to a bounded length.
CallQualifier call_qualifier(ReceiverForm form, std::string_view receiver, std::string_view name);

// Appends one call record (caller, qualifier); never deduplicated.
void record_call(FileParse& parse, NodeId caller, CallQualifier qualifier);

// Appends an UnresolvedRef {from, the file's MODULE id, qualifier, category}
// for a name the linker must find in other files (base types: INHERITS_FROM,
// IMPLEMENTS; injections: INJECTS; route handlers: HANDLED_BY).
void add_unresolved_ref(FileParse& parse, NodeId from, NodeId module_id, CallQualifier qualifier,
                        EdgeCategory category);

// "{method} {path}": the qualified name of the frame's route nodes.
std::string route_qualified_name(std::string_view method, std::string_view path);

// The path a method-level route really serves: the mapping paths of its
// enclosing types or groups (outermost first) and its own path, joined with
// exactly one "/" between parts, none doubled; empty parts (and parts that
// are only "/") add nothing, so a method mapping without a path maps the
// prefix itself. Without prefixes the path stays as written.
std::string join_route_path(std::span<const std::string_view> prefixes, std::string_view path);

// A route whose handler node is known (Strong): pushes the ROUTE node with
// one ROUTE_METHOD Text cell holding the method, an edge route -> handler
// HANDLED_BY, and registers it (name = qualified name, no parent). Every
// finding pushes its node and edge, even for a route made before.
NodeId make_route_node(std::string_view method, std::string_view path, NodeId handler, RepoId repo,
                       FileParse& parse);

// A route found by scanning text (Medium): the same node without the edge.
// Returns the route id; a handler name found by the scan becomes
// add_unresolved_ref(route, module, qualifier, HANDLED_BY) at the caller.
NodeId make_scanned_route_node(std::string_view method, std::string_view path, RepoId repo, FileParse& parse);

// The route keys ("{method} {path}") a file's scans have made, for the
// languages whose scans keep only the first route of each key.
using RouteKeySet = std::unordered_set<std::string>;

// make_scanned_route_node unless the key is in `made` already (then nothing
// is pushed); the key is added. Returns the new route's id.
std::optional<NodeId> make_scanned_route_once(std::string_view method, std::string_view path, RepoId repo,
                                              FileParse& parse, RouteKeySet& made);

// The endpoint ids this file has made: one set per parse, so each ENDPOINT
// node is made once per file while every call adds a CALLS edge.
using EndpointSet = std::unordered_set<NodeId>;

// An HttpClientCall for the call node: line and col are the 1-based start row
// and byte column of the node, file the input's relative path.
HttpClientCall http_client_call(TSNode call, std::string_view method, std::string_view url,
                                Confidence confidence, const ParseInput& input);

// Hands a client call to make_endpoint_node with the parse's node, edge and
// nav lists. Returns the endpoint id.
NodeId add_endpoint(const HttpClientCall& call, NodeId caller, RepoId repo, FileParse& parse,
                    EndpointSet& seen);

}  // namespace tarnwick
