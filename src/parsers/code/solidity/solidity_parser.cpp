/*
 * Builds the code graph of one Solidity file: nodes for contracts, libraries, interfaces and their
 * members, edges for calls and emitted events, unresolved references for bases, and import
 * records. parse_solidity starts the tree, then collects every interface name in the tree before
 * walking the top-level declarations. That way a contract written before the interface it extends
 * still gets an IMPLEMENTS edge. Each container adds its base references and its direct members,
 * and each named function body is scanned for calls and emit statements. SolidityFile carries the
 * input, module scope and interface names that every builder reads.
 */
#include "parsers/code/solidity/solidity_parser.h"

#include <unordered_set>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

using InterfaceNames = std::unordered_set<std::string>;

// The module and interfaces fields are filled in parse_solidity before any container is added,
// since add_base_refs and add_named read them.
struct SolidityFile {
    ParseInput input;
    Scope module;
    InterfaceNames interfaces;
};

// The grammar wraps expressions in "expression" nodes; a wrapper with one
// named child stands for that child.
TSNode unwrap_solidity_expression(TSNode node) {
    // Only one level is removed: a wrapper directly inside another wrapper comes back still
    // wrapped.
    if (has_kind(node, "expression") && ts_node_named_child_count(node) == 1) return ts_node_named_child(node, 0);
    return node;
}

// The callback returns true for every node, and the names go into a set, so an interface declared
// twice adds one name.
InterfaceNames collect_interface_names(TSNode root, const SourceText& source) {
    InterfaceNames names;
    walk_named_depth_first(root, [&](TSNode node) {
        if (has_kind(node, "interface_declaration")) {
            if (const auto name = field_node(node, "name")) names.emplace(node_text(*name, source));
        }
        return true;
    });
    return names;
}

// Adds a named declaration under the scope; absent without a "name" field.
std::optional<Scope> add_named(TSNode declaration, NodeKind kind, const Scope& scope, const SolidityFile& file,
                               FileParse& parse) {
    const auto name = field_node(declaration, "name");
    if (!name) return std::nullopt;
    return add_definition_node(declaration, node_text(*name, file.input.source), kind, scope,
                               edge_category::DEFINES, file.input, parse);
}

// The last identifier child names the base, so a qualified Lib.Base gives Base. With no identifier
// child, the text after the last '.' of the whole ancestor is used, or the whole text when it has
// no dot.
std::string_view base_name(TSNode ancestor, const SourceText& source) {
    std::optional<TSNode> last;
    for (const TSNode child : named_children(ancestor))
        if (has_kind(child, "identifier")) last = child;
    if (last) return node_text(*last, source);
    const std::string_view text = node_text(ancestor, source);
    const auto dot = text.rfind('.');
    return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// IERC20, IOwnable: an 'I' followed by an upper-case letter names an interface.
bool looks_like_interface(std::string_view name) {
    // The size check comes before decoding byte 1. "I" alone and "Item" are false, "IERC20" is
    // true, and a non-ASCII upper-case second character also counts.
    if (!name.starts_with('I') || name.size() < 2) return false;
    const Utf8Char second = decode_utf8_char(name, 1);
    return second.valid && is_uppercase(second.code_point);
}

// Each base is a reference the linker resolves by name, in this file or
// another one: an edge is made only to a declaration the repository has.
void add_base_refs(TSNode container, NodeId container_id, const SolidityFile& file, FileParse& parse) {
    for (const TSNode child : named_children(container)) {
        if (!has_kind(child, "inheritance_specifier")) continue;
        const auto ancestor = field_node(child, "ancestor");
        if (!ancestor) continue;
        const std::string_view name = base_name(*ancestor, file.input.source);
        if (name.empty()) continue;
        // For "contract T is Ownable, IERC20", Ownable becomes INHERITS_FROM unless this file
        // declares an interface of that name, and IERC20 becomes IMPLEMENTS by its name alone.
        const bool interface = file.interfaces.contains(std::string(name)) || looks_like_interface(name);
        add_unresolved_ref(parse, container_id, file.module.id, BareCall{std::string(name)},
                           interface ? edge_category::IMPLEMENTS : edge_category::INHERITS_FROM);
    }
}

// The names of the events a contract, interface or library declares itself.
std::unordered_set<std::string> own_event_names(TSNode body, const SourceText& source) {
    // Only direct members of the body count, so an event inherited from a base is absent and its
    // emits go to the linker.
    std::unordered_set<std::string> names;
    for (const TSNode member : named_children(body)) {
        if (!has_kind(member, "event_definition")) continue;
        if (const auto name = field_node(member, "name")) names.emplace(node_text(*name, source));
    }
    return names;
}

// A bare name has no written receiver, so it is taken as a call on the contract itself. Any other
// callee form keeps its whole text as the receiver and has no name.
CallQualifier solidity_call_qualifier(TSNode function, const SourceText& source) {
    if (has_kind(function, "identifier")) return call_qualifier(ReceiverForm::Self, {}, node_text(function, source));
    if (has_kind(function, "member_expression")) {
        const auto object = field_node(function, "object");
        // The object is unwrapped so that this and super compare as bare text.
        const std::string_view receiver =
            object ? node_text(unwrap_solidity_expression(*object), source) : std::string_view{};
        const std::string_view property = field_text(function, "property", source);
        if (receiver == "this") return call_qualifier(ReceiverForm::Self, receiver, property);
        // super.f() is the next f among the bases, never the caller's own.
        if (receiver == "super") return call_qualifier(ReceiverForm::Super, receiver, property);
        // Every other receiver is kept as the base, cut to a bounded prefix so
        // that long call chains stay linear in size.
        return call_qualifier(ReceiverForm::Identifier, receiver_text(receiver), property);
    }
    return call_qualifier(ReceiverForm::Other, node_text(function, source), {});
}

// Each call_expression is recorded as a call from `method`, with the callee unwrapped before it is
// classified.
void collect_solidity_calls(TSNode body, NodeId method, const SourceText& source, FileParse& parse) {
    frame_stack_walk(body, {"function_definition"}, [&](TSNode node) {
        if (!has_kind(node, "call_expression")) return;
        if (const auto function = field_node(node, "function"))
            record_call(parse, method, solidity_call_qualifier(unwrap_solidity_expression(*function), source));
    });
}

// An event the container declares gets its edge here; any other (declared in
// a base, an interface, another file) is left to the linker by its name.
void collect_solidity_emits(TSNode body, const Scope& container, const std::unordered_set<std::string>& own_events,
                            NodeId method, const SolidityFile& file, FileParse& parse) {
    // own_events is computed for the whole body beforehand, so an emit written above its event's
    // declaration still gets the local edge.
    frame_stack_walk(body, {"function_definition"}, [&](TSNode node) {
        if (!has_kind(node, "emit_statement")) return;
        const auto name = field_node(node, "name");
        if (!name) return;
        const std::string_view event = node_text(unwrap_solidity_expression(*name), file.input.source);
        if (event.empty()) return;
        if (!own_events.contains(std::string(event))) {
            // For "IERC20.Transfer" this gives "Transfer". For a plain "Transfer", rfind returns
            // npos, and npos + 1 wraps to 0, so the whole name is kept.
            const std::string_view last = event.substr(event.rfind('.') + 1);
            // An event text ending in '.' leaves an empty last part and records nothing.
            if (!last.empty())
                add_unresolved_ref(parse, method, file.module.id, BareCall{std::string(last)}, edge_category::EVENT_FLOWS);
            return;
        }
        // The target id is the container's qname, then "::", then the event name, built from the
        // id scheme with EVENT_EMITTER kind; the edge is Strong because the event is declared in
        // this container.
        std::string qname = container.qname;
        qname.append("::").append(event);
        parse.edges.push_back(Edge{method, code_node_id(file.input.repo, node_kind::EVENT_EMITTER, qname),
                                   edge_category::EVENT_FLOWS, Confidence::Strong});
    });
}

// Both the bare kinds and the *_literal kinds are listed, so either grammar form matches.
bool is_plain_literal(TSNode value) {
    return has_any_kind(value, {"true", "false", "string", "number_literal", "string_literal", "boolean_literal",
                                "hex_string_literal", "unicode_string_literal"});
}

// A state variable initialised with one plain literal and left undocumented
// is a constant of no interest; every other one becomes a STATE_VAR.
void add_state_variable(TSNode declaration, const Scope& container, const SolidityFile& file, FileParse& parse) {
    // A declaration without a name is dropped before the doc comment lookup.
    if (!field_node(declaration, "name")) return;
    // "uint x = 5;" with no doc comment makes no node. "uint x = a + 1;", a documented "uint x =
    // 5;" and "uint x;" each become a STATE_VAR.
    const bool documented = doc_comment_for_node(declaration, file.input.source.bytes, *file.input.siblings).has_value();
    if (!documented) {
        if (const auto value = field_node(declaration, "value"))
            if (is_plain_literal(unwrap_solidity_expression(*value))) return;
    }
    add_named(declaration, node_kind::STATE_VAR, container, file, parse);
}

// Containers always hang under the module. Only the body's direct members are read, and member
// kinds not tested below make nothing.
void add_solidity_container(TSNode declaration, NodeKind kind, const SolidityFile& file, FileParse& parse) {
    const auto container = add_named(declaration, kind, file.module, file, parse);
    if (!container) return;
    add_base_refs(declaration, container->id, file, parse);
    const auto body = field_node(declaration, "body");
    if (!body) return;
    // The names are gathered before the member loop, so event order in the body does not matter
    // for emits.
    const std::unordered_set<std::string> own_events = own_event_names(*body, file.input.source);
    for (const TSNode member : named_children(*body)) {
        const std::string_view member_kind = node_kind_text(member);
        if (member_kind == "event_definition") {
            add_named(member, node_kind::EVENT_EMITTER, *container, file, parse);
        } else if (member_kind == "enum_declaration") {
            add_named(member, node_kind::ENUM, *container, file, parse);
        } else if (member_kind == "struct_declaration") {
            add_named(member, node_kind::STRUCT, *container, file, parse);
        } else if (member_kind == "function_definition") {
            const auto method = add_named(member, node_kind::METHOD, *container, file, parse);
            // A function without a name field gets no node, and its body is not scanned for calls
            // or emits.
            if (!method) continue;
            if (const auto function_body = field_node(member, "body")) {
                collect_solidity_calls(*function_body, method->id, file.input.source, parse);
                collect_solidity_emits(*function_body, *container, own_events, method->id, file, parse);
            }
        } else if (member_kind == "state_variable_declaration") {
            add_state_variable(member, *container, file, parse);
        }
    }
}

}  // namespace

// The first quote of either kind opens the literal, and the next quote of the same kind closes it;
// "import {A} from './X.sol';" gives ./X.sol. With no quote, or an unclosed one, the fallback
// strips "import ", trailing semicolons, whitespace and double quotes.
std::string solidity_import_path(std::string_view directive) {
    // Every form names its file by the one string literal it holds:
    // import "./X.sol"; import "./X.sol" as X; import * as X from "./X.sol";
    // import {A, B} from './X.sol';
    const std::size_t open = directive.find_first_of("\"'");
    if (open != std::string_view::npos) {
        const std::size_t close = directive.find(directive[open], open + 1);
        if (close != std::string_view::npos) return std::string(directive.substr(open + 1, close - open - 1));
    }
    std::string_view path = trim_prefix_repeatedly(trim_whitespace(directive), "import ");
    while (path.ends_with(';')) path.remove_suffix(1);
    return std::string(trim_char(trim_whitespace(path), '"'));
}

Result<FileParse, ParseError> parse_solidity(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    // ParseInput holds the address of siblings, which doc_comment_for_node reads, so it must live
    // until the parse returns.
    SiblingIndex siblings;
    SolidityFile file{ParseInput{source_text(source), rel_path, module_path, repo, &siblings}, {}, {}};
    auto started = start_parse(tree_sitter_solidity(), file.input);
    if (!started) return fail(std::move(started).error());
    // This must run before the loop below, because add_base_refs reads file.interfaces for every
    // container.
    file.interfaces = collect_interface_names(started->root, file.input.source);
    file.module = started->module;
    FileParse& parse = started->parse;
    // Only top-level children are read; kinds not listed here make nothing.
    for (const TSNode child : named_children(started->root)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "import_directive") {
            // Each import is recorded under the module's qname with its literal path and no alias.
            parse.imports.push_back(ImportStmt{file.module.qname,
                                               ModuleImport{solidity_import_path(node_text(child, file.input.source)),
                                                            std::nullopt}});
        } else if (kind == "enum_declaration") {
            add_named(child, node_kind::ENUM, file.module, file, parse);
        } else if (kind == "struct_declaration") {
            add_named(child, node_kind::STRUCT, file.module, file, parse);
        } else if (kind == "contract_declaration") {
            add_solidity_container(child, node_kind::CLASS, file, parse);
        } else if (kind == "library_declaration") {
            add_solidity_container(child, node_kind::PACKAGE, file, parse);
        } else if (kind == "interface_declaration") {
            add_solidity_container(child, node_kind::INTERFACE, file, parse);
        }
    }
    return std::move(parse);
}

}  // namespace tarnwick
