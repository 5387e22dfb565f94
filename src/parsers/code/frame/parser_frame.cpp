/*
 * Builds the graph records a source parser emits while it walks one file's tree. start_parse
 * parses the text and seeds a FileParse with the MODULE node, whose Scope is the first parent
 * handed to the definition helpers. Each definition helper pushes a node, an edge from its
 * enclosing scope and a nav entry, then returns the new Scope so the caller walks the members
 * under it. Calls, unresolved references, routes and endpoints are appended to the same FileParse,
 * which the caller returns after the walk.
 */
#include "parsers/code/frame/parser_frame.h"

#include <utility>

#include "parsers/code/node_builders.h"
#include "text/receiver_text.h"

namespace tarnwick {

Result<StartedParse, ParseError> start_parse(const TSLanguage* language, const ParseInput& input) {
    auto tree = parse_syntax_tree(language, input.source.bytes);
    if (!tree) return fail(std::move(tree).error());
    StartedParse started;
    started.tree = std::move(tree).value();
    // The root is read from the tree after it is moved into started, so the TSNode belongs to the
    // tree that the StartedParse keeps alive.
    started.root = ts_tree_root_node(started.tree.get());
    started.module.qname = std::string(input.module_path);
    // The module scope's id is the MODULE node's id, so the edges of the first-level definitions
    // start at the MODULE node.
    started.module.id = make_module_node(started.root, input, started.parse);
    return started;
}

// The id is built from repo, MODULE kind and module path. The CODE cell is a slice of the shared
// source that covers the root's text.
NodeId make_module_node(TSNode root, const ParseInput& input, FileParse& parse) {
    const NodeId id = code_node_id(input.repo, node_kind::MODULE, input.module_path);
    std::vector<Cell> cells;
    cells.reserve(2);
    cells.push_back(Cell{cell_type::CODE, CellPayload{TextPayload{shared_slice(input.source.shared, node_text(root, input.source))}}});
    cells.push_back(Cell{cell_type::POSITION, CellPayload{JsonPayload{node_location_json(root, input.rel_path)}}});
    parse.nodes.push_back(Node{id, input.repo, Confidence::Strong, std::move(cells)});
    add_node(parse.nav, id, last_qname_segment(input.module_path), input.module_path, node_kind::MODULE,
             std::nullopt);
    return id;
}

namespace {

// An input made without its parse's index (a caller that walks one node)
// gets one for this lookup alone: the same cells, the index not shared.
std::vector<Cell> definition_cells(TSNode declaration, const ParseInput& input) {
    // The caller's index is passed by reference and can serve every declaration of the parse. The
    // local one below lives only for this call.
    if (input.siblings != nullptr)
        return build_node_cells(declaration, input.source.shared, input.rel_path, *input.siblings);
    SiblingIndex one_lookup;
    return build_node_cells(declaration, input.source.shared, input.rel_path, one_lookup);
}

}  // namespace

// For a class Foo in scope a::b the qname is a::b::Foo. The reserve counts the two separator
// bytes, so the three appends fit one allocation.
Scope add_definition_node(TSNode declaration, std::string_view name, NodeKind kind, const Scope& scope,
                          EdgeCategory category, const ParseInput& input, FileParse& parse) {
    std::string qname;
    qname.reserve(scope.qname.size() + 2 + name.size());
    qname.append(scope.qname).append("::").append(name);
    return add_definition_node_as(declaration, name, std::move(qname), kind, scope, category, input, parse);
}

Scope add_definition_node_as(TSNode declaration, std::string_view name, std::string qname, NodeKind kind,
                             const Scope& scope, EdgeCategory category, const ParseInput& input, FileParse& parse) {
    // Checked before the cells are built too: finding a node's documentation
    // asks the runtime for its parent and siblings, each a walk down from the
    // root, which at every level of a deep nesting would cost its depth.
    if (exceeds_definition_depth(qname, input.module_path)) return scope;
    // add_definition_node_with_cells repeats the depth check because other callers reach it
    // directly with cells they built.
    return add_definition_node_with_cells(definition_cells(declaration, input), name, std::move(qname), kind, scope,
                                          category, input, parse);
}

Scope add_definition_node_named_by_qname(TSNode declaration, std::string qname, NodeKind kind, const Scope& scope,
                                         EdgeCategory category, const ParseInput& input, FileParse& parse) {
    // The name is copied out before qname is moved on.
    const std::string name(last_qname_segment(qname));
    // name is its own string and stays valid after qname is moved. For qname a::B::C it is C.
    return add_definition_node_as(declaration, name, std::move(qname), kind, scope, category, input, parse);
}

Scope add_definition_node_with_cells(std::vector<Cell> cells, std::string_view name, std::string qname,
                                     NodeKind kind, const Scope& scope, EdgeCategory category,
                                     const ParseInput& input, FileParse& parse) {
    // Too deep: no node, and what the caller walks below it stays in the
    // deepest scope that has one.
    if (exceeds_definition_depth(qname, input.module_path)) return scope;
    // The id is set just below from repo, kind and the final qname.
    Scope made{std::move(qname), 0};
    made.id = code_node_id(input.repo, kind, made.qname);
    parse.nodes.push_back(Node{made.id, input.repo, Confidence::Strong, std::move(cells)});
    parse.edges.push_back(Edge{scope.id, made.id, category, Confidence::Strong});
    // The nav entry keeps the short name and the parent's id. MODULE and route entries are
    // registered with no parent.
    add_node(parse.nav, made.id, name, made.qname, kind, scope.id);
    return made;
}

// For None, Self and Super the receiver is dropped, so self.save() gives SelfMethodCall{save}.
// Identifier copies the receiver, and only Other cuts it through receiver_text.
CallQualifier call_qualifier(ReceiverForm form, std::string_view receiver, std::string_view name) {
    switch (form) {
        case ReceiverForm::None: return BareCall{std::string(name)};
        case ReceiverForm::Self: return SelfMethodCall{std::string(name)};
        case ReceiverForm::Super: return SuperMethodCall{std::string(name)};
        case ReceiverForm::Identifier: return AttributeCall{std::string(receiver), std::string(name)};
        // Other leaves the switch for the shared return below, as does any value the cases do not
        // name.
        case ReceiverForm::Other: break;
    }
    return ComplexReceiverCall{receiver_text(receiver), std::string(name)};
}

void record_call(FileParse& parse, NodeId caller, CallQualifier qualifier) {
    parse.calls.emplace_back(caller, std::move(qualifier));
}

void add_unresolved_ref(FileParse& parse, NodeId from, NodeId module_id, CallQualifier qualifier,
                        EdgeCategory category) {
    parse.unresolved.push_back(UnresolvedRef{from, module_id, std::move(qualifier), category});
}

// Example: prefixes {"/api/", "v1"} and path "/users". The first part is taken as written
// ("/api/"). For "v1" the trailing slash is trimmed and one is added ("/api/v1"). "/users" loses
// its leading slash and gives "/api/v1/users".
std::string join_route_path(std::span<const std::string_view> prefixes, std::string_view path) {
    std::string joined;
    bool any_prefix = false;
    const auto append = [&](std::string_view part) {
        if (joined.empty()) {
            joined = part;
            return;
        }
        while (part.starts_with('/')) part.remove_prefix(1);
        // A part made only of slashes adds nothing, so the prefix so far stays the route.
        if (part.empty()) return;
        while (joined.size() > 1 && joined.ends_with('/')) joined.pop_back();
        if (!joined.ends_with('/')) joined += '/';
        joined += part;
    };
    for (const std::string_view prefix : prefixes) {
        if (prefix.empty()) continue;
        any_prefix = true;
        append(prefix);
    }
    // With no nonempty prefix the path is returned untouched, doubled slashes and all.
    if (!any_prefix) return std::string(path);
    append(path);
    return joined;
}

std::string route_qualified_name(std::string_view method, std::string_view path) {
    std::string qname;
    qname.reserve(method.size() + 1 + path.size());
    qname.append(method).append(" ").append(path);
    return qname;
}

// The qname, and so the repo, kind and qname the id is built from, are the same as
// make_route_node's for the same method and path.
NodeId make_scanned_route_node(std::string_view method, std::string_view path, RepoId repo, FileParse& parse) {
    const std::string qname = route_qualified_name(method, path);
    const NodeId id = code_node_id(repo, node_kind::ROUTE, qname);
    parse.nodes.push_back(Node{id, repo, Confidence::Medium,
                               {Cell{cell_type::ROUTE_METHOD, CellPayload{TextPayload{std::string(method)}}}}});
    add_node(parse.nav, id, qname, qname, node_kind::ROUTE, std::nullopt);
    return id;
}

std::optional<NodeId> make_scanned_route_once(std::string_view method, std::string_view path, RepoId repo,
                                              FileParse& parse, RouteKeySet& made) {
    // insert's second is false when the key is already present. A repeat then pushes nothing and
    // returns nullopt.
    if (!made.insert(route_qualified_name(method, path)).second) return std::nullopt;
    return make_scanned_route_node(method, path, repo, parse);
}

NodeId make_route_node(std::string_view method, std::string_view path, NodeId handler, RepoId repo,
                       FileParse& parse) {
    const std::string qname = route_qualified_name(method, path);
    const NodeId id = code_node_id(repo, node_kind::ROUTE, qname);
    parse.nodes.push_back(Node{id, repo, Confidence::Strong,
                               {Cell{cell_type::ROUTE_METHOD, CellPayload{TextPayload{std::string(method)}}}}});
    // This edge runs from the route to its handler, whereas definition edges run from parent to
    // child.
    parse.edges.push_back(Edge{id, handler, edge_category::HANDLED_BY, Confidence::Strong});
    add_node(parse.nav, id, qname, qname, node_kind::ROUTE, std::nullopt);
    return id;
}

HttpClientCall http_client_call(TSNode call, std::string_view method, std::string_view url,
                                Confidence confidence, const ParseInput& input) {
    return HttpClientCall{std::string(method), std::string(url), std::string(input.rel_path),
                          start_line_1based(call), start_col_1based(call), confidence};
}

// seen is the per-file set handed straight through, and the node, edge and nav lists all belong to
// parse.
NodeId add_endpoint(const HttpClientCall& call, NodeId caller, RepoId repo, FileParse& parse, EndpointSet& seen) {
    return make_endpoint_node(repo, call, caller, parse.nodes, parse.edges, parse.nav, seen);
}

}  // namespace tarnwick
