// What parsing one file yields: nodes and edges, the imports, calls and
// references left for the linker, and the navigation maps (name, qualified
// name, kind, parent and children of every node).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/flat_map.h"
#include "model/records.h"
#include "model/unlinked_calls.h"

namespace tarnwick {

// Navigation maps. They iterate in insertion order, but no output follows
// that order: every consumer that needs one sorts or walks a list instead
// (only the parse cache writes them as they iterate).
struct CodeNav {
    FlatMap<NodeId, std::string> names;
    FlatMap<NodeId, std::string> qnames;
    FlatMap<NodeId, NodeKind> kinds;
    FlatMap<NodeId, NodeId> parents;
    FlatMap<NodeId, std::vector<NodeId>> children;
    bool operator==(const CodeNav&) const = default;
};

CodeNav code_nav_new();

// Registers one node: a later registration of the same id replaces its name,
// qualified name, kind and (when given) parent; with a parent the id is
// appended to that parent's children every time.
void add_node(CodeNav& nav, NodeId id, std::string_view name, std::string_view qname,
              NodeKind kind, std::optional<NodeId> parent);

// Gives back every map's spare room and lookup table, for maps that are only
// merged from now on (a lookup still answers, by reading the entries).
void shrink_to_entries(CodeNav& nav);

// Import targets, tags 0 to 2.
struct ModuleImport {
    std::string path;
    std::optional<std::string> alias;
    bool operator==(const ModuleImport&) const = default;
};
struct SymbolImport {
    std::string module;
    std::string name;
    std::optional<std::string> alias;
    std::uint32_t level = 0;  // 0 absolute, n for n leading dots
    bool operator==(const SymbolImport&) const = default;
};
// A whole path as written, its segments joined by "::" and its anchor kept
// (crate::a::B, super::super::x::*, tokio::sync), read only by its
// language's own linker; the imports cell does not read it.
struct PathImport {
    std::string path;
    std::optional<std::string> alias;
    bool operator==(const PathImport&) const = default;
};
using ImportTarget = std::variant<ModuleImport, SymbolImport, PathImport>;

struct ImportStmt {
    std::string from_module;
    ImportTarget target;
    bool operator==(const ImportStmt&) const = default;
};

// How a call names its target, tags 0 to 4.
struct BareCall {
    std::string name;
    bool operator==(const BareCall&) const = default;
};
struct SelfMethodCall {
    std::string name;
    bool operator==(const SelfMethodCall&) const = default;
};
struct SuperMethodCall {
    std::string name;
    bool operator==(const SuperMethodCall&) const = default;
};
// The order in which a super call searches the bases its class writes:
// most languages take the first written first; Solidity's linearization puts
// the most derived base last, so it takes the last written first.
enum class SuperBaseOrder : std::uint8_t { FirstWrittenFirst, LastWrittenFirst };
struct AttributeCall {
    std::string base;
    std::string name;
    bool operator==(const AttributeCall&) const = default;
};
struct ComplexReceiverCall {
    std::string receiver;
    std::string name;
    bool operator==(const ComplexReceiverCall&) const = default;
};
using CallQualifier =
    std::variant<BareCall, SelfMethodCall, SuperMethodCall, AttributeCall, ComplexReceiverCall>;

using Call = std::pair<NodeId, CallQualifier>;

// The (first, second) texts of a qualifier, as UnlinkedCallView names them;
// second is empty for forms 0 to 2.
std::pair<std::string_view, std::string_view> qualifier_texts(const CallQualifier& qualifier);
UnlinkedCallView call_view(const Call& call);
CallQualifier call_qualifier(const UnlinkedCallView& call);

// Calls in the compact form and back, in order.
UnlinkedCalls compact_calls(const std::vector<Call>& calls);
std::vector<Call> expand_unlinked_calls(const UnlinkedCalls& calls);

struct UnresolvedRef {
    NodeId from = 0;
    NodeId from_module = 0;
    CallQualifier qualifier;
    EdgeCategory category = 0;
    bool operator==(const UnresolvedRef&) const = default;
};

// Hash of a (from, to) pair of node ids, for the per-file sets that make an
// edge once per pair.
struct NodePairHash {
    std::size_t operator()(const std::pair<NodeId, NodeId>& pair) const {
        return std::hash<NodeId>{}(pair.first) * 31u ^ std::hash<NodeId>{}(pair.second);
    }
};

struct FileParse {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<ImportStmt> imports;
    std::vector<Call> calls;
    // The calls of a parse that waits for linking, moved here from `calls`
    // by the build (parsers and the parse cache fill `calls`).
    UnlinkedCalls packed_calls;
    std::vector<UnresolvedRef> unresolved;
    // Nodes that extend a type declared elsewhere (a Swift extension), in the
    // order made: a name that reaches one of them means that declaration.
    std::vector<NodeId> type_extensions;
    CodeNav nav;
    std::unordered_set<NodeId> properties;
    bool operator==(const FileParse&) const = default;
};

// The failure of a parser entry.
struct ParseError {
    enum class Kind { NoTree, LanguageInit, OverBudget };
    Kind kind = Kind::NoTree;
    std::string message;  // the tree-sitter message for LanguageInit; the whole text for OverBudget
};

std::string parse_error_text(const ParseError& error);

}  // namespace tarnwick
