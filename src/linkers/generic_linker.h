// Linking one language group of one repository: the per-file parses are
// merged into one graph, then imports, calls and pending references are
// resolved inside that group into Strong edges. All linkers share this
// shape and the call and reference passes; only their import pass differs
// (see go_ruby_linkers.h, python_linker.h, namespace_linkers.h,
// include_linker.h, rust_linker.h and typescript_linkers.h). Linking never
// fails: what cannot be resolved is kept in unresolved_calls /
// unresolved_refs, and an unresolvable import is dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linkers/merge.h"
#include "model/repo_graph.h"
#include "text/text_helpers.h"  // replace_char_with_path_sep

namespace tarnwick {

// Name lookups over whole scope indexes, built once per linker call so every
// fallback search is one hash probe.
// Name -> the one id it stands for; an entry holding nothing means the name
// is ambiguous.
using UniqueNames = std::unordered_map<std::string, std::optional<NodeId>, NameHash, NameEqual>;

// Records key -> value in a table of optional values (UniqueNames or any
// other), or marks the key ambiguous when another value is already recorded
// for it; the result does not depend on the order of the calls.
template <class Table, class Key, class Value>
void note_candidate(Table& index, const Key& key, const Value& value) {
    auto [entry, inserted] = index.try_emplace(key, value);
    if (!inserted && entry->second != value) entry->second = std::nullopt;
}
// The one id of the name; none when it is unknown or ambiguous.
std::optional<NodeId> lookup_unique(const UniqueNames& index, std::string_view name);

// A name as one module knows it, for the tables an import pass keeps of
// what each module imports or offers.
struct ModuleName {
    NodeId module = 0;
    std::string name;
    bool operator==(const ModuleName&) const = default;
};

struct ModuleNameHash {
    std::size_t operator()(const ModuleName& key) const {
        return std::hash<std::string>{}(key.name) * 31u ^ std::hash<NodeId>{}(key.module);
    }
};

struct LinkLookups {
    // Member name -> its id, when every module/package member table that
    // holds the name maps it to the same id.
    UniqueNames unique_members;
    // Last "::" segment of a module's qualified name -> the module, when all
    // modules with that last segment are one id.
    UniqueNames modules_by_last_segment;
    // Method name -> the method, when exactly one class/struct method table
    // holds the name (two tables make it ambiguous even if the ids agree).
    UniqueNames single_class_methods;
    // Class name -> the classes with methods that carry it, for handler
    // references that name their controller.
    std::unordered_map<std::string, std::vector<NodeId>, NameHash, NameEqual> classes_by_name;
};

LinkLookups build_link_lookups(const RepoGraph& graph);

// Scope walks up the parents of nav. enclosing_module tests the node itself
// first; the other two start at its parent. A walk takes at most as many
// steps as there are parent entries, so a cyclic parent chain ends too.
std::optional<NodeId> enclosing_module(const CodeNav& nav, NodeId node);
std::optional<NodeId> enclosing_package(const CodeNav& nav, NodeId node);
std::optional<NodeId> enclosing_class(const CodeNav& nav, NodeId node);  // CLASS or STRUCT

std::optional<NodeId> unique_member_by_name(const LinkLookups& lookups, std::string_view name);
std::optional<NodeId> unique_module_by_last_segment(const LinkLookups& lookups,
                                                    std::string_view name);

void push_strong_edge(RepoGraph& graph, NodeId from, NodeId to, EdgeCategory category);

// The Strong IMPORTS edge from importer to target; none when they are one
// module (a C file and the header of the same stem are one module node, and
// such an include names nothing beyond the file itself).
void push_import_edge(RepoGraph& graph, NodeId importer, NodeId target);

// module_index[qname], when the group has that module.
std::optional<NodeId> find_module(const RepoGraph& graph, const std::string& qname);
// module_members[module][name], when the module has that member.
std::optional<NodeId> module_member(const RepoGraph& graph, NodeId module, std::string_view name);

// imported_names[importer][local] = target, replacing an earlier binding.
void bind_import(RepoGraph& graph, NodeId importer, const std::string& local, NodeId target);

// The part after the last '.', '/' or ':' (the whole text when it has none).
std::string_view last_path_segment(std::string_view text);
// The pieces of text between the separators, left to right, empty ones kept.
std::vector<std::string_view> split_text(std::string_view text, std::string_view separator);
// The last of split_text(text, "::").
std::string_view last_qualified_segment(std::string_view text);
// All but the last of split_text(text, "::"), joined as they stand in the
// text: "" for a text without "::".
std::string_view qualified_parent(std::string_view text);
// parent::name, or name alone for an empty parent.
std::string qualified_child(std::string_view parent, std::string_view name);

// The module qualified name a symbol import names: its dotted module with
// '.' -> "::", for level n > 0 under the importer's qualified name less its
// last n segments.
std::string symbol_import_module(const std::string& from_module, const SymbolImport& symbol);

// The generic import pass (dotted module paths, relative symbol imports).
void resolve_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);

// Whether a call may end at a MODULE node. A script module stands for its
// default export (`import render from './render'; render()` runs it), and
// the languages linked by file path (Swift, Dart, Solidity, Terraform) keep
// their calls to a file's module as before; in every other language a
// module is never what a call runs, so a call whose name leads to one stays
// unresolved.
enum class ModuleCalls { Refused, Kept };

// What a call through a name bound to a module (`mod.f()`) may reach: the
// module's members, or (Python) its members, then what the module itself
// imports under the name, which is how a package re-exports its modules'
// functions.
enum class ModuleAttributes { Members, MembersThenImports };

// What the call pass reads beside the graph's own tables.
struct CallContext {
    // Class -> its base classes (resolved from its INHERITS_FROM references,
    // never the class itself) in the order its super calls search them.
    std::unordered_map<NodeId, std::vector<NodeId>> super_bases;
    // Nodes that extend a type declared elsewhere, and type name -> the one
    // type declared under it (extensions left out), filled only when there
    // are extensions.
    std::unordered_set<NodeId> type_extensions;
    UniqueNames declared_types;
    ModuleCalls module_calls = ModuleCalls::Refused;
    ModuleAttributes module_attributes = ModuleAttributes::Members;
};

CallContext build_call_context(const RepoGraph& graph, const LinkLookups& lookups,
                               const std::vector<UnresolvedRef>& refs, const std::vector<NodeId>& type_extensions,
                               SuperBaseOrder order);

// The call pass shared by all linkers: bindings and members of the caller's
// module, members of its package, methods of its class, bound attributes,
// and for a super call the methods of the class's bases, breadth first. A
// name that reaches a type extension means the type's declaration; a call
// through another receiver never means the calling method itself.
// Takes each file's calls in file order; the unlinked ones are appended to
// graph.unresolved_calls in that order.
void resolve_calls(RepoGraph& graph, std::vector<FileCalls> calls_by_file, const CallContext& context);
// The reference pass shared by all linkers. A base (INHERITS_FROM,
// IMPLEMENTS) that resolves to the class itself is left open. An emitted event (EVENT_FLOWS)
// is resolved after every other reference: in the emitter's container, then
// its resolved bases breadth first (as many as a super call searches), then
// as the one event of its name. A
// data access (ACCESSES_DATA) names an entity: its edge, Medium, is made when
// the group has the DATA_ENTITY node of that name.
void resolve_unresolved_refs(RepoGraph& graph, const LinkLookups& lookups,
                             std::vector<UnresolvedRef> refs);

// An import pass; one may carry what its language reads beside the parses
// (the Rust linker its crates).
using ImportPass = std::function<void(RepoGraph&, const LinkLookups&, std::vector<ImportStmt>)>;

// merge, scope indexes, import pass, call pass, reference pass. `order` is
// the one the group's language searches a class's bases in for super calls.
RepoGraph link_with_import_pass(RepoId repo, std::vector<FileParse> parses, const ImportPass& import_pass,
                                SuperBaseOrder order = SuperBaseOrder::FirstWrittenFirst,
                                ModuleCalls module_calls = ModuleCalls::Refused,
                                ModuleAttributes module_attributes = ModuleAttributes::Members);

// Groups "java", "scala", "clojure" and the proto graph.
RepoGraph link_generic(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
