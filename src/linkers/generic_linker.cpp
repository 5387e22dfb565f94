#include "linkers/generic_linker.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <iterator>
#include <mutex>
#include <span>
#include <unordered_set>
#include <utility>

#include "base/drop_later.h"
#include "base/parallel_runs.h"
#include "base/stop_check.h"
#include "io/free_pages.h"
#include "linkers/merge.h"

namespace tarnwick {
namespace {

std::optional<NodeId> find_in(const std::unordered_map<NodeId, NameIndex>& tables, NodeId owner,
                              const HashedName& name) {
    auto table = tables.find(owner);
    if (table == tables.end()) return std::nullopt;
    auto entry = table->second.find(name);
    if (entry == table->second.end()) return std::nullopt;
    return entry->second;
}

std::optional<NodeId> find_in(const std::unordered_map<NodeId, NameIndex>& tables,
                              std::optional<NodeId> owner, const HashedName& name) {
    if (!owner) return std::nullopt;
    return find_in(tables, *owner, name);
}

std::optional<NodeKind> kind_of(const CodeNav& nav, NodeId id) {
    auto it = nav.kinds.find(id);
    if (it == nav.kinds.end()) return std::nullopt;
    return it->second;
}

bool is_class_like(std::optional<NodeKind> kind) {
    return kind == node_kind::CLASS || kind == node_kind::STRUCT;
}

std::optional<NodeId> parent_of(const CodeNav& nav, NodeId id) {
    auto it = nav.parents.find(id);
    if (it == nav.parents.end()) return std::nullopt;
    return it->second;
}

// The first of `start` and its ancestors whose kind passes `matches`; at most
// one test per parent entry plus one, so a parent cycle cannot loop forever.
template <class Matches>
std::optional<NodeId> first_matching_ancestor(const CodeNav& nav, std::optional<NodeId> start,
                                              Matches matches) {
    std::optional<NodeId> current = start;
    for (std::size_t steps = 0; current && steps <= nav.parents.size(); ++steps) {
        if (matches(kind_of(nav, *current))) return current;
        current = parent_of(nav, *current);
    }
    return std::nullopt;
}

// The binding of `local` in importer's binding table, else what the
// importer's globs offer under it.
std::optional<NodeId> bound_name(const RepoGraph& graph, NodeId importer, const HashedName& local) {
    if (auto bound = find_in(graph.imported_names, importer, local)) return bound;
    const auto table = graph.glob_imports.table_of.find(importer);
    if (table == graph.glob_imports.table_of.end()) return std::nullopt;
    const NameIndex& offers = graph.glob_imports.tables[table->second];
    const auto offered = offers.find(local);
    if (offered == offers.end() || offered->second == importer) return std::nullopt;
    if (find_in(graph.module_members, importer, local)) return std::nullopt;
    return offered->second;
}

// Members of a bound module, or methods of a bound class or struct.
std::optional<NodeId> member_of_bound(const RepoGraph& graph, NodeId bound, const HashedName& name) {
    const auto kind = kind_of(graph.nav, bound);
    if (kind == node_kind::MODULE) return find_in(graph.module_members, bound, name);
    if (is_class_like(kind)) return find_in(graph.class_methods, bound, name);
    return std::nullopt;
}

// The scopes above one parent, each walked up to at most once for all the
// callers under it: the calls of a module's or a class's functions come one
// after another, and each walk is a chain of table probes.
struct ParentScopes {
    std::optional<NodeId> parent;
    std::optional<std::optional<NodeId>> module;
    std::optional<std::optional<NodeId>> package;
    std::optional<std::optional<NodeId>> class_like;
};

struct CallerScopes {
    bool known = false;
    NodeId caller = 0;
    std::optional<NodeId> module;  // enclosing_module(caller)
    ParentScopes above;            // of the caller's parent
};

template <class Matches>
std::optional<NodeId> walk_once(const CodeNav& nav, std::optional<std::optional<NodeId>>& walked,
                                std::optional<NodeId> start, Matches matches) {
    if (!walked) walked = first_matching_ancestor(nav, start, matches);
    return *walked;
}

bool is_module_kind(std::optional<NodeKind> kind) { return kind == node_kind::MODULE; }

// The caller's module: itself when it is one, else the first module above
// its parent, which is where the walk from the caller goes on.
void enter_caller(const CodeNav& nav, CallerScopes& scopes, NodeId caller) {
    if (scopes.known && scopes.caller == caller) return;
    const std::optional<NodeId> parent = parent_of(nav, caller);
    if (!scopes.known || scopes.above.parent != parent) scopes.above = ParentScopes{parent, {}, {}, {}};
    scopes.known = true;
    scopes.caller = caller;
    scopes.module = is_module_kind(kind_of(nav, caller))
                        ? std::optional<NodeId>(caller)
                        : walk_once(nav, scopes.above.module, parent, is_module_kind);
}

std::optional<NodeId> package_of(const CodeNav& nav, CallerScopes& scopes) {
    return walk_once(nav, scopes.above.package, scopes.above.parent,
                     [](auto kind) { return kind == node_kind::PACKAGE; });
}

std::optional<NodeId> class_of(const CodeNav& nav, CallerScopes& scopes) {
    return walk_once(nav, scopes.above.class_like, scopes.above.parent,
                     [](auto kind) { return is_class_like(kind); });
}

// A super search looks at this many classes at most: real hierarchies hold
// far fewer, and the bound keeps the call pass linear in its calls.
constexpr std::size_t max_super_search = 256;

// Breadth first from `start` through the bases each class has in `bases`,
// in their order, each class once: the first result `found` gives for a
// class. At most `limit` classes are looked at.
template <class Found>
std::optional<NodeId> search_bases(NodeId start, const std::unordered_map<NodeId, std::vector<NodeId>>& bases,
                                   std::size_t limit, Found found) {
    std::vector<NodeId> queue{start};
    std::unordered_set<NodeId> seen{start};
    for (std::size_t next = 0; next < queue.size() && next < limit; ++next) {
        if (stop_polled()) return std::nullopt;
        const NodeId at = queue[next];
        if (auto hit = found(at)) return hit;
        const auto of = bases.find(at);
        if (of == bases.end()) continue;
        for (const NodeId base : of->second) {
            if (queue.size() >= limit) break;
            if (seen.insert(base).second) queue.push_back(base);
        }
    }
    return std::nullopt;
}

// A super call means the method of the first base that has it, never one
// of the calling class itself.
std::optional<NodeId> super_method(const RepoGraph& graph, const CallContext& context,
                                   std::optional<NodeId> calling_class, const HashedName& name) {
    if (!calling_class) return std::nullopt;
    return search_bases(*calling_class, context.super_bases, max_super_search,
                        [&](NodeId at) -> std::optional<NodeId> {
                            if (at == *calling_class) return std::nullopt;
                            return find_in(graph.class_methods, at, name);
                        });
}

// A name that reaches an extension of a type means the type's declaration;
// with none declared in the group, or several, it means nothing here.
std::optional<NodeId> declared_type(const CallContext& context, std::optional<NodeId> hit, std::string_view name) {
    if (!hit || !context.type_extensions.contains(*hit)) return hit;
    return lookup_unique(context.declared_types, name);
}

std::optional<NodeId> resolve_bare_call(const RepoGraph& graph, const CallContext& context, CallerScopes& scopes,
                                        NodeId module, std::string_view text) {
    const HashedName name = hashed_name(text);
    if (auto hit = bound_name(graph, module, name)) return declared_type(context, hit, text);
    if (auto hit = find_in(graph.module_members, module, name)) return declared_type(context, hit, text);
    return declared_type(context, find_in(graph.module_members, package_of(graph.nav, scopes), name), text);
}

// Whether a receiver is the calling class written by its own name.
bool is_calling_class(const RepoGraph& graph, CallerScopes& scopes, NodeId base, std::string_view receiver) {
    if (base != class_of(graph.nav, scopes)) return false;
    const auto name = graph.nav.names.find(base);
    return name != graph.nav.names.end() && name->second == receiver;
}

// A call through another receiver (a field, a bound module) never means the
// calling method itself; only the calling class's own name may call it so.
std::optional<NodeId> resolve_attribute_call(const RepoGraph& graph, const CallContext& context, CallerScopes& scopes,
                                             NodeId module, std::string_view receiver, std::string_view name) {
    const auto base = bound_name(graph, module, hashed_name(receiver));
    if (!base) return std::nullopt;
    const HashedName member = hashed_name(name);
    auto hit = member_of_bound(graph, *base, member);
    if (!hit && context.module_attributes == ModuleAttributes::MembersThenImports &&
        is_module_kind(kind_of(graph.nav, *base)))
        hit = find_in(graph.imported_names, *base, member);
    if (hit == scopes.caller && !is_calling_class(graph, scopes, *base, receiver)) return std::nullopt;
    return hit;
}

// A call by its form (the CallQualifier's alternative index) and texts:
// first is the name (forms 0 to 2) or the base, second the name of forms 3
// and 4.
std::optional<NodeId> resolve_call(const RepoGraph& graph, const CallContext& context, CallerScopes& scopes,
                                   std::size_t form, std::string_view first, std::string_view second) {
    const std::optional<NodeId> module = scopes.module;
    if (!module) return std::nullopt;
    switch (form) {
        case 0: return resolve_bare_call(graph, context, scopes, *module, first);  // BareCall
        case 1:  // SelfMethodCall
            return find_in(graph.class_methods, class_of(graph.nav, scopes), hashed_name(first));
        case 2:  // SuperMethodCall
            return super_method(graph, context, class_of(graph.nav, scopes), hashed_name(first));
        case 3: return resolve_attribute_call(graph, context, scopes, *module, first, second);  // AttributeCall
        default: return std::nullopt;  // complex receivers stay open
    }
}

std::optional<NodeId> resolve_call(const RepoGraph& graph, const CallContext& context, CallerScopes& scopes,
                                   const CallQualifier& q) {
    const auto [first, second] = qualifier_texts(q);
    return resolve_call(graph, context, scopes, q.index(), first, second);
}

bool may_resolve_by_unique_member(EdgeCategory category) {
    return category == edge_category::INJECTS || category == edge_category::HANDLED_BY ||
           category == edge_category::INHERITS_FROM || category == edge_category::IMPLEMENTS;
}

// The DATA_ENTITY node of that name, when the group has one.
std::optional<NodeId> present_data_entity(const RepoGraph& graph, std::string_view name) {
    const NodeId id = code_node_id(graph.repo, node_kind::DATA_ENTITY, name);
    if (kind_of(graph.nav, id) != node_kind::DATA_ENTITY) return std::nullopt;
    return id;
}

// Whether a reference's base is written as a type name (Ruby and PHP
// controllers: "HealthController", "Admin::UsersController"), not a variable
// or a package ("h" of Go's h.GetUser).
bool names_a_type(std::string_view base) { return !base.empty() && base.front() >= 'A' && base.front() <= 'Z'; }

// The class a handler reference names: the one class of that name (its last
// "::" segment), or the one among several whose qualified name ends with the
// whole reference. None when the repository holds no such class or the name
// stays ambiguous.
std::optional<NodeId> named_class(const RepoGraph& graph, const LinkLookups& lookups, std::string_view base) {
    const auto found = lookups.classes_by_name.find(last_qualified_segment(base));
    if (found == lookups.classes_by_name.end()) return std::nullopt;
    if (found->second.size() == 1) return found->second.front();
    std::optional<NodeId> match;
    for (const NodeId id : found->second) {
        const auto qname = graph.nav.qnames.find(id);
        if (qname == graph.nav.qnames.end() || !std::string_view(qname->second).ends_with(base)) continue;
        if (match) return std::nullopt;
        match = id;
    }
    return match;
}

// A route's handler reference that names its controller ("health#show")
// resolves only to that controller's action, never to another class's
// method of the same name; a reference through a variable may still take
// the one class method of its name.
std::optional<NodeId> resolve_handler(const RepoGraph& graph, const LinkLookups& lookups,
                                      const AttributeCall& handler) {
    if (const auto owner = named_class(graph, lookups, handler.base)) {
        return find_in(graph.class_methods, *owner, hashed_name(handler.name));
    }
    if (names_a_type(handler.base)) return std::nullopt;
    return lookup_unique(lookups.single_class_methods, handler.name);
}

std::optional<NodeId> resolve_ref_target(const RepoGraph& graph, const LinkLookups& lookups,
                                         const UnresolvedRef& ref) {
    if (const auto* bare = std::get_if<BareCall>(&ref.qualifier)) {
        if (ref.category == edge_category::ACCESSES_DATA) return present_data_entity(graph, bare->name);
        const HashedName name = hashed_name(bare->name);
        if (auto hit = bound_name(graph, ref.from_module, name)) return hit;
        if (auto hit = find_in(graph.module_members, ref.from_module, name)) return hit;
        if (may_resolve_by_unique_member(ref.category))
            return unique_member_by_name(lookups, bare->name);
        return std::nullopt;
    }
    if (const auto* attribute = std::get_if<AttributeCall>(&ref.qualifier)) {
        if (auto base = bound_name(graph, ref.from_module, hashed_name(attribute->base)))
            if (auto hit = member_of_bound(graph, *base, hashed_name(attribute->name))) return hit;
        if (ref.category == edge_category::HANDLED_BY) return resolve_handler(graph, lookups, *attribute);
        return std::nullopt;
    }
    return std::nullopt;
}

bool names_a_base(EdgeCategory category) {
    return category == edge_category::INHERITS_FROM || category == edge_category::IMPLEMENTS;
}

// A base that resolves to the class itself is no base: the class's own name
// written as its base names another class of that name (class
// Builder(lib.Builder)).
std::optional<NodeId> resolve_ref(const RepoGraph& graph, const LinkLookups& lookups, const UnresolvedRef& ref) {
    const auto target = resolve_ref_target(graph, lookups, ref);
    if (target == ref.from && names_a_base(ref.category)) return std::nullopt;
    return target;
}

void link_symbol_import(RepoGraph& graph, const LinkLookups& lookups, NodeId importer,
                        const std::string& from_module, const SymbolImport& symbol) {
    const std::string module_name = symbol_import_module(from_module, symbol);
    const std::string full_name =
        module_name.empty() ? symbol.name : module_name + "::" + symbol.name;
    const std::string& local = symbol.alias ? *symbol.alias : symbol.name;
    if (auto target = find_module(graph, full_name)) {
        push_import_edge(graph, importer, *target);
        bind_import(graph, importer, local, *target);
    } else if (auto module = find_module(graph, module_name)) {
        push_import_edge(graph, importer, *module);
        if (auto member = find_in(graph.module_members, *module, hashed_name(symbol.name)))
            bind_import(graph, importer, local, *member);
    } else if (auto member = unique_member_by_name(lookups, symbol.name)) {
        push_import_edge(graph, importer, *member);
        bind_import(graph, importer, local, *member);
    }
}

void link_module_import(RepoGraph& graph, const LinkLookups& lookups, NodeId importer,
                        const ModuleImport& import) {
    if (auto target = find_module(graph, replace_char_with_path_sep(import.path, '.'))) {
        push_import_edge(graph, importer, *target);
        const std::string head = import.path.substr(0, import.path.find('.'));
        bind_import(graph, importer, import.alias ? *import.alias : head, *target);
        return;
    }
    const std::string_view segment = last_path_segment(import.path);
    auto target = unique_member_by_name(lookups, segment);
    if (!target) target = unique_module_by_last_segment(lookups, segment);
    if (!target) return;
    push_import_edge(graph, importer, *target);
    bind_import(graph, importer, import.alias ? *import.alias : std::string(segment), *target);
}

}  // namespace

std::string symbol_import_module(const std::string& from_module, const SymbolImport& symbol) {
    const std::string dotted = replace_char_with_path_sep(symbol.module, '.');
    if (symbol.level == 0) return dotted;
    const auto segments = split_text(from_module, "::");
    const std::size_t kept = symbol.level >= segments.size() ? 0 : segments.size() - symbol.level;
    const std::string base = join_with_path_sep(std::span(segments).first(kept));
    if (symbol.module.empty()) return base;
    if (base.empty()) return dotted;
    return base + "::" + dotted;
}

std::optional<NodeId> lookup_unique(const UniqueNames& index, std::string_view name) {
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

LinkLookups build_link_lookups(const RepoGraph& graph) {
    LinkLookups lookups;
    // The tables are independent of one another: for a large graph two fill
    // on threads of their own while this one fills the rest. Declared after
    // the lookups, a table still filling is waited for before they go.
    const std::launch side = side_work_launch(graph.nodes.size());
    auto members = std::async(side, [&] {
        for (const auto& [owner, names] : graph.module_members)
            for (const auto& [name, id] : names) note_candidate(lookups.unique_members, name, id);
    });
    auto modules = std::async(side, [&] {
        for (const auto& [qname, id] : graph.module_index)
            note_candidate(lookups.modules_by_last_segment, std::string(last_qualified_segment(qname)), id);
    });
    for (const auto& [owner, methods] : graph.class_methods) {
        for (const auto& [name, id] : methods) {
            // Each table holds a name once, so a second sighting is a second table.
            auto [entry, inserted] = lookups.single_class_methods.try_emplace(name, id);
            if (!inserted) entry->second = std::nullopt;
        }
        if (const auto name = graph.nav.names.find(owner); name != graph.nav.names.end()) {
            lookups.classes_by_name[name->second].push_back(owner);
        }
    }
    members.get();
    modules.get();
    return lookups;
}

std::optional<NodeId> enclosing_module(const CodeNav& nav, NodeId node) {
    return first_matching_ancestor(nav, node,
                                   [](auto kind) { return kind == node_kind::MODULE; });
}

std::optional<NodeId> enclosing_package(const CodeNav& nav, NodeId node) {
    return first_matching_ancestor(nav, parent_of(nav, node),
                                   [](auto kind) { return kind == node_kind::PACKAGE; });
}

std::optional<NodeId> enclosing_class(const CodeNav& nav, NodeId node) {
    return first_matching_ancestor(nav, parent_of(nav, node),
                                   [](auto kind) { return is_class_like(kind); });
}

std::optional<NodeId> unique_member_by_name(const LinkLookups& lookups, std::string_view name) {
    return lookup_unique(lookups.unique_members, name);
}

std::optional<NodeId> unique_module_by_last_segment(const LinkLookups& lookups,
                                                    std::string_view name) {
    return lookup_unique(lookups.modules_by_last_segment, name);
}

void push_strong_edge(RepoGraph& graph, NodeId from, NodeId to, EdgeCategory category) {
    graph.edges.push_back(Edge{from, to, category, Confidence::Strong});
}

void push_import_edge(RepoGraph& graph, NodeId importer, NodeId target) {
    if (importer != target) push_strong_edge(graph, importer, target, edge_category::IMPORTS);
}

std::optional<NodeId> find_module(const RepoGraph& graph, const std::string& qname) {
    auto it = graph.module_index.find(qname);
    if (it == graph.module_index.end()) return std::nullopt;
    return it->second;
}

std::optional<NodeId> module_member(const RepoGraph& graph, NodeId module, std::string_view name) {
    return find_in(graph.module_members, module, hashed_name(name));
}

void bind_import(RepoGraph& graph, NodeId importer, const std::string& local, NodeId target) {
    graph.imported_names[importer].insert_or_assign(local, target);
}

std::string_view last_path_segment(std::string_view text) {
    const std::size_t at = text.find_last_of("./:");
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

std::vector<std::string_view> split_text(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
         start = at + separator.size())
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view last_qualified_segment(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("::", start)) != std::string_view::npos; start = at + 2) {
    }
    return text.substr(start);
}

std::string_view qualified_parent(std::string_view text) {
    const std::size_t at = text.rfind("::");
    return at == std::string_view::npos ? std::string_view() : text.substr(0, at);
}

std::string qualified_child(std::string_view parent, std::string_view name) {
    std::string joined(parent);
    if (!joined.empty()) joined += "::";
    joined += name;
    return joined;
}

void resolve_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports) {
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        if (!importer) continue;
        if (const auto* symbol = std::get_if<SymbolImport>(&stmt.target)) {
            link_symbol_import(graph, lookups, *importer, stmt.from_module, *symbol);
        } else if (const auto* module = std::get_if<ModuleImport>(&stmt.target)) {
            link_module_import(graph, lookups, *importer, *module);
        }
    }
}

namespace {

// Appends to `kept`, in their order, the items that `link` could not link.
// They are compacted inside the items' own storage: a second list growing
// beside the first would hold both at the peak of a large build.
// Leaves in `items`, in their order, those that `link` could not link.
template <typename T, typename Link>
void drop_linked(std::vector<T>& items, Link link) {
    std::size_t next = 0;
    for (std::size_t at = 0; at < items.size(); ++at) {
        if (link(items[at])) continue;
        if (at != next) items[next] = std::move(items[at]);
        ++next;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(next), items.end());
}

template <typename T, typename Link>
void keep_unlinked(std::vector<T> items, std::vector<T>& kept, Link link) {
    drop_linked(items, link);
    // The unlinked items stay with the graph as long as it lives: the room of
    // the linked ones is given back now.
    items.shrink_to_fit();
    if (kept.empty()) {
        kept = std::move(items);
    } else {
        kept.insert(kept.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
}

}  // namespace

CallContext build_call_context(const RepoGraph& graph, const LinkLookups& lookups,
                               const std::vector<UnresolvedRef>& refs, const std::vector<NodeId>& type_extensions,
                               SuperBaseOrder order) {
    CallContext context;
    // The reference pass makes the INHERITS_FROM edges later; resolving a
    // base changes nothing, so the call pass resolves them now the same way.
    for (const UnresolvedRef& ref : refs) {
        if (stop_polled()) break;
        if (ref.category != edge_category::INHERITS_FROM) continue;
        const auto base = resolve_ref(graph, lookups, ref);
        if (base && is_class_like(kind_of(graph.nav, *base))) context.super_bases[ref.from].push_back(*base);
    }
    if (order == SuperBaseOrder::LastWrittenFirst) {
        for (auto& [type, bases] : context.super_bases) std::reverse(bases.begin(), bases.end());
    }
    if (type_extensions.empty()) return context;
    context.type_extensions.insert(type_extensions.begin(), type_extensions.end());
    // From the children, not the member tables: an extension made after a
    // declaration of one name in one file has taken its place there.
    for (const auto& [parent, children] : graph.nav.children) {
        const auto parent_kind = kind_of(graph.nav, parent);
        if (parent_kind != node_kind::MODULE && parent_kind != node_kind::PACKAGE) continue;
        for (const NodeId child : children) {
            const auto kind = kind_of(graph.nav, child);
            const bool type = is_class_like(kind) || kind == node_kind::INTERFACE || kind == node_kind::ENUM;
            const auto name = graph.nav.names.find(child);
            if (!type || context.type_extensions.contains(child) || name == graph.nav.names.end()) continue;
            note_candidate(context.declared_types, name->second, child);
        }
    }
    return context;
}

void resolve_calls(RepoGraph& graph, std::vector<FileCalls> calls_by_file, const CallContext& context) {
    const RepoGraph& linked = graph;
    const auto runnable = [&](std::optional<NodeId> target) {
        if (target && context.module_calls == ModuleCalls::Refused && is_module_kind(kind_of(linked.nav, *target))) {
            return std::optional<NodeId>();
        }
        return target;
    };
    // The files are linked in chunks on several threads for a large group:
    // resolving a call only reads the graph (never its edge list). Each
    // chunk keeps its edges apart until every chunk before it is done; they
    // are then appended in chunk order, the order linking the files one
    // after another gives, and what waits at any time is a few chunks' edges.
    const std::size_t threads =
        linked.nodes.size() >= parallel_graph_nodes ? threads_for(calls_by_file.size(), 64) : 1;
    const std::size_t chunks = chunk_count(calls_by_file.size(), threads);
    // Each chunk's edges are given room for all its calls here, on this
    // thread: room taken on the others would stay with their allocator
    // arenas after it is given back, adding to the build's peak.
    std::vector<std::vector<Edge>> chunk_edges(chunks);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        std::size_t calls = 0;
        for (std::size_t at = chunk_begin(calls_by_file.size(), chunks, chunk);
             at < chunk_begin(calls_by_file.size(), chunks, chunk + 1); ++at)
            calls += calls_by_file[at].calls.size() + unlinked_call_count(calls_by_file[at].packed);
        chunk_edges[chunk].reserve(calls);
    }
    std::vector<char> chunk_done(chunks, 0);
    std::size_t chunks_appended = 0;
    std::mutex appending;
    std::atomic<std::size_t> unlinked{0};
    run_chunks(calls_by_file.size(), chunks, threads, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        CallerScopes scopes;
        std::vector<Edge>& edges = chunk_edges[chunk];
        const auto linked_to = [&](NodeId caller, std::optional<NodeId> target) {
            if (target) edges.push_back(Edge{caller, *target, edge_category::CALLS, Confidence::Strong});
            return target.has_value();
        };
        // A stopped build drops the graph: the calls left are only kept.
        const auto link = [&](const Call& call) {
            if (stop_polled()) return false;
            enter_caller(linked.nav, scopes, call.first);
            return linked_to(call.first, runnable(resolve_call(linked, context, scopes, call.second)));
        };
        // The name tables take views: a packed call's texts are looked up
        // where they lie.
        const auto link_packed = [&](const UnlinkedCallView& call) {
            if (stop_polled()) return false;
            enter_caller(linked.nav, scopes, call.caller);
            return linked_to(call.caller,
                             runnable(resolve_call(linked, context, scopes, call.form, call.first, call.second)));
        };
        // Every file's list is linked where it lies first (the linked calls
        // give back their texts at once); the unlinked ones are then copied
        // into the graph's list below, sized once, each file's lists freed as
        // soon as they are copied.
        std::size_t left = 0;
        for (std::size_t at = begin; at < end; ++at) {
            FileCalls& file = calls_by_file[at];
            drop_linked(file.calls, link);
            const UnlinkedCalls& packed = file.packed;
            drop_linked(file.packed.entries,
                        [&](const UnlinkedCalls::Entry& entry) { return link_packed(entry_view(packed, entry)); });
            left += file.calls.size() + unlinked_call_count(file.packed);
        }
        unlinked += left;
        const std::lock_guard<std::mutex> lock(appending);
        chunk_done[chunk] = 1;
        for (; chunks_appended < chunks && chunk_done[chunks_appended]; ++chunks_appended) {
            std::vector<Edge>& done = chunk_edges[chunks_appended];
            graph.edges.insert(graph.edges.end(), done.begin(), done.end());
            std::vector<Edge>().swap(done);
        }
    });
    return_free_pages();
    UnlinkedCalls& kept = graph.unresolved_calls;
    kept.entries.reserve(kept.entries.size() + unlinked.load());
    // The table grows with the distinct texts, far fewer than the calls in a
    // large group: sized for every call, it would add to the build's peak.
    UnlinkedCallInterner interner = unlinked_call_interner(kept);
    for (FileCalls& file : calls_by_file) {
        for (const Call& call : file.calls) append_interned_call(kept, interner, call_view(call));
        append_interned_calls(kept, interner, file.packed);
        file = FileCalls{};
    }
    kept.text_bytes.shrink_to_fit();
    kept.text_ends.shrink_to_fit();
}

namespace {

// Where an emitted event is looked for: the events each container declares,
// the bases its base references resolved to, and the events whose name is
// declared once in the whole group.
struct EventScopes {
    std::unordered_map<NodeId, NameIndex> declared;
    std::unordered_map<NodeId, std::vector<NodeId>> bases;
    UniqueNames unique;
};

EventScopes build_event_scopes(const RepoGraph& graph) {
    EventScopes scopes;
    for (const auto& [id, kind] : graph.nav.kinds) {
        if (kind != node_kind::EVENT_EMITTER) continue;
        const auto name = graph.nav.names.find(id);
        if (name == graph.nav.names.end()) continue;
        note_candidate(scopes.unique, name->second, id);
        if (const auto parent = parent_of(graph.nav, id)) scopes.declared[*parent].emplace(name->second, id);
    }
    for (const Edge& edge : graph.edges) {
        if (edge.category == edge_category::INHERITS_FROM || edge.category == edge_category::IMPLEMENTS)
            scopes.bases[edge.from].push_back(edge.to);
    }
    return scopes;
}

// The event of that name declared by the emitter's container or, breadth
// first, by its bases; else the one event of that name in the group.
std::optional<NodeId> resolve_event(const RepoGraph& graph, const EventScopes& scopes, const UnresolvedRef& ref) {
    const auto* bare = std::get_if<BareCall>(&ref.qualifier);
    if (bare == nullptr) return std::nullopt;
    const HashedName name = hashed_name(bare->name);
    if (const auto container = parent_of(graph.nav, ref.from)) {
        // Bounded as a super call's search is: a chain thousands of
        // contracts deep would otherwise cost each emit the whole chain.
        const auto declared = search_bases(*container, scopes.bases, max_super_search,
                                           [&](NodeId at) { return find_in(scopes.declared, at, name); });
        if (declared) return declared;
    }
    return lookup_unique(scopes.unique, bare->name);
}

}  // namespace

void resolve_unresolved_refs(RepoGraph& graph, const LinkLookups& lookups,
                             std::vector<UnresolvedRef> refs) {
    // Emitted events are looked up through the bases, so they wait until
    // every base reference has its edge.
    const auto first_event = std::stable_partition(refs.begin(), refs.end(), [](const UnresolvedRef& ref) {
        return ref.category != edge_category::EVENT_FLOWS;
    });
    std::vector<UnresolvedRef> events(std::make_move_iterator(first_event), std::make_move_iterator(refs.end()));
    refs.erase(first_event, refs.end());
    keep_unlinked(std::move(refs), graph.unresolved_refs, [&](const UnresolvedRef& ref) {
        if (stop_polled()) return false;
        const auto target = resolve_ref(graph, lookups, ref);
        if (!target) return false;
        // An entity found by a type argument's name stays a Medium guess.
        const Confidence confidence =
            ref.category == edge_category::ACCESSES_DATA ? Confidence::Medium : Confidence::Strong;
        graph.edges.push_back(Edge{ref.from, *target, ref.category, confidence});
        return true;
    });
    if (events.empty()) return;
    const EventScopes scopes = build_event_scopes(graph);
    keep_unlinked(std::move(events), graph.unresolved_refs, [&](const UnresolvedRef& ref) {
        if (stop_polled()) return false;
        const auto target = resolve_event(graph, scopes, ref);
        if (target) push_strong_edge(graph, ref.from, *target, ref.category);
        return target.has_value();
    });
}

namespace {

// The passes add about one edge per import, call and reference they link.
// Room for all of them is set aside at once: growing the merged edge list by
// doubling would copy it whole, old and new list side by side, at the peak of
// the build (room never written costs no memory).
void reserve_linked_edges(MergeResult& merged) {
    std::size_t links = merged.imports.size() + merged.refs.size();
    for (const FileCalls& file : merged.calls) links += file.calls.size() + unlinked_call_count(file.packed);
    merged.graph.edges.reserve(merged.graph.edges.size() + links);
}

}  // namespace

RepoGraph link_with_import_pass(RepoId repo, std::vector<FileParse> parses, const ImportPass& import_pass,
                                SuperBaseOrder order, ModuleCalls module_calls, ModuleAttributes module_attributes) {
    MergeResult merged = merge_file_parses(std::move(parses), repo);
    reserve_linked_edges(merged);
    return_free_pages();
    RepoGraph& graph = merged.graph;
    build_scope_indexes(graph);
    LinkLookups lookups = build_link_lookups(graph);
    import_pass(graph, lookups, std::move(merged.imports));
    {
        // The context lives only while the calls are linked.
        CallContext context = build_call_context(graph, lookups, merged.refs, merged.type_extensions, order);
        context.module_calls = module_calls;
        context.module_attributes = module_attributes;
        resolve_calls(graph, std::move(merged.calls), context);
    }
    resolve_unresolved_refs(graph, lookups, std::move(merged.refs));
    graph.glob_imports = GlobImports{};
    // The lookup tables of a large group take a few hundredths of a second
    // to free: that is done beside the rest of the build.
    if (graph.nodes.size() >= parallel_graph_nodes) drop_later(std::move(lookups));
    return std::move(graph);
}

RepoGraph link_generic(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_imports);
}

}  // namespace tarnwick
