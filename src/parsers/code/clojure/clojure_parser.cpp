/*
 * Turns a Clojure file into definition nodes, imports, calls and routes. Only top-level list forms
 * are read, each dispatched on its head symbol: ns clauses and require forms give imports; def,
 * defn, defn- and defmacro give a FUNCTION whose body is searched for calls; deftype and defrecord
 * give a STRUCT; defprotocol gives an INTERFACE with one METHOD per signature list. ClojureParse
 * carries the input, the output and the module scope through every helper. After the tree walk,
 * two text scans add routes and share one key set.
 */
#include "parsers/code/clojure/clojure_parser.h"

#include <array>
#include <string>
#include <vector>

#include "parsers/code/clojure/clojure_routes.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// Heads that are language forms, not calls of functions.
constexpr std::array<std::string_view, 17> kSpecialForms = {
    "if",   "do",   "fn",    "ns",   "def",  "let",     "defn",    "when",     "loop",
    "cond", "case", "defn-", "require", "deftype", "defmacro", "defrecord", "defprotocol",
};

// Heads of nested function definitions, whose calls are not the outer one's.
constexpr std::array<std::string_view, 4> kNestedFunctions = {"fn", "defn", "defn-", "defmacro"};

// Holds references to locals of parse_clojure, so it must not outlive that call.
struct ClojureParse {
    const ParseInput& input;
    FileParse& parse;
    Scope module;
};

// A symbol as the program names it. The reader metadata written in front
// of it (^:private, ^{:doc "..."}, ^String, #^String) belongs to the
// "sym_lit" node, so the name starts after the last metadata child (and
// any comment or discarded form among them), past white space and commas.
std::string_view symbol_name_text(TSNode symbol, const SourceText& source) {
    // The offset is measured from the symbol's own start byte; the loop stops at the first child
    // that is not metadata, comment or discard, so only what stands before the name moves it.
    const std::string_view text = node_text(symbol, source);
    std::size_t offset = 0;
    for (const TSNode part : named_children(symbol)) {
        if (!has_any_kind(part, {"meta_lit", "old_meta_lit", "comment", "dis_expr"})) break;
        offset = ts_node_end_byte(part) - ts_node_start_byte(symbol);
    }
    // With "^:private store", the meta_lit ends 9 bytes in, so the name starts at " store" and
    // trims to "store"; a symbol that is nothing but metadata gives an empty name.
    if (offset == 0) return text;
    if (offset >= text.size()) return {};
    std::string_view name = text.substr(offset);
    while (true) {
        const std::string_view trimmed = trim_whitespace_start(name);
        // Clojure reads commas as white space, so leading commas are dropped along with spaces.
        if (!trimmed.starts_with(',')) return trimmed;
        name = trimmed.substr(1);
    }
}

// Only sym_lit children are counted, so keywords, strings and vectors before a symbol are skipped;
// index 0 is the head and index 1 the name.
std::optional<std::string_view> nth_symbol(TSNode list, std::size_t index, const SourceText& source) {
    std::size_t seen = 0;
    for (const TSNode child : named_children(list)) {
        if (!has_kind(child, "sym_lit")) continue;
        if (seen++ == index) return symbol_name_text(child, source);
    }
    return std::nullopt;
}

// Bare(h), SelfMethod for (.method x), Attribute {ns, name} for (ns/name x).
CallQualifier clojure_call_qualifier(std::string_view head) {
    // "clojure.string/join" gives {clojure.string, join}; with a second slash only the part
    // between the first two is kept, so "a/b/c" gives {a, b}. The slash is tested first, so ".x/y"
    // is an attribute call, not a self-method call.
    const std::size_t slash = head.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view rest = head.substr(slash + 1);
        return AttributeCall{std::string(head.substr(0, slash)), std::string(rest.substr(0, rest.find('/')))};
    }
    if (head.starts_with('.')) return SelfMethodCall{std::string(head.substr(1))};
    return BareCall{std::string(head)};
}

// Every list of the definition with a head symbol that is no special form is
// a call of that definition; nested function definitions are not entered.
void collect_clojure_calls(TSNode form, NodeId function_id, ClojureParse& state) {
    // The depth-first walk uses an explicit stack, and the cursor and child buffer are reused at
    // each node. Siblings come off the stack last to first. The root form is visited although its
    // head is a nested-function head, because only children are tested for that; its own head is a
    // special form, so it records no call.
    const SourceText& source = state.input.source;
    ChildCursor cursor(form);
    std::vector<TSNode> stack{form};
    std::vector<TSNode> children;
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        if (has_kind(node, "list_lit")) {
            const auto head = clojure_head_symbol(node, source);
            if (head && !is_one_of(*head, kSpecialForms)) record_call(state.parse, function_id, clojure_call_qualifier(*head));
        }
        children.clear();
        append_named_children(cursor, node, children);
        for (const TSNode child : children) {
            if (has_kind(child, "list_lit")) {
                const auto head = clojure_head_symbol(child, source);
                if (head && is_one_of(*head, kNestedFunctions)) continue;
            }
            stack.push_back(child);
        }
    }
}

// The namespaces of a :require clause or require form: the first symbol of
// each vector and every bare symbol; quoted forms are not read.
void add_clojure_imports(TSNode clause, ClojureParse& state) {
    // Keywords such as :as and :refer are kwd_lit, not symbols, so in (:require [a.b :as c] d.e)
    // only a.b and d.e become imports, each from this file's module path.
    for (const TSNode child : named_children(clause)) {
        std::optional<std::string_view> path;
        if (has_kind(child, "vec_lit")) {
            if (const auto symbol = first_named_child_of_kind(child, "sym_lit")) path = node_text(*symbol, state.input.source);
        } else if (has_kind(child, "sym_lit")) {
            path = node_text(child, state.input.source);
            // In a require form the head symbol is itself a child, so it must not become an
            // import.
            if (path == "require") path.reset();
        }
        if (!path || path->empty()) continue;
        state.parse.imports.push_back(
            ImportStmt{std::string(state.input.module_path), ModuleImport{std::string(*path), std::nullopt}});
    }
}

void add_ns_imports(TSNode form, ClojureParse& state) {
    for (const TSNode clause : named_children(form)) {
        if (!has_kind(clause, "list_lit")) continue;
        // The first keyword of the clause, which in (:require ...) is its head.
        const auto keyword = first_named_child_of_kind(clause, "kwd_lit");
        if (!keyword) continue;
        const std::string_view text = node_text(*keyword, state.input.source);
        if (text == ":require" || text == ":use") add_clojure_imports(clause, state);
    }
}

void add_clojure_protocol(TSNode form, std::string_view name, ClojureParse& state) {
    const Scope protocol = add_definition_node(form, name, node_kind::INTERFACE, state.module, edge_category::DEFINES,
                                               state.input, state.parse);
    // A docstring or attribute map is no list and is skipped; (greet [this]) gives METHOD greet
    // under the protocol.
    for (const TSNode child : named_children(form)) {
        if (!has_kind(child, "list_lit")) continue;
        const auto method = clojure_head_symbol(child, state.input.source);
        if (!method) continue;
        add_definition_node(child, *method, node_kind::METHOD, protocol, edge_category::DEFINES, state.input,
                            state.parse);
    }
}

void walk_top_level_form(TSNode form, ClojureParse& state) {
    const SourceText& source = state.input.source;
    const auto head = clojure_head_symbol(form, source);
    if (!head) return;
    if (*head == "ns") {
        add_ns_imports(form, state);
        return;
    }
    if (*head == "require") {
        add_clojure_imports(form, state);
        return;
    }
    // Plain def is grouped with the function heads, so (def x 1) also becomes a FUNCTION and its
    // value is searched for calls.
    const bool function = *head == "def" || *head == "defn" || *head == "defn-" || *head == "defmacro";
    const bool structure = *head == "deftype" || *head == "defrecord";
    const bool protocol = *head == "defprotocol";
    if (!function && !structure && !protocol) return;
    // The name is the second symbol, so a form like (defn) with no name makes nothing.
    const auto name = clojure_name_symbol(form, source);
    if (!name) return;
    if (protocol) {
        add_clojure_protocol(form, *name, state);
    } else if (structure) {
        add_definition_node(form, *name, node_kind::STRUCT, state.module, edge_category::DEFINES, state.input,
                            state.parse);
    } else {
        const NodeId id = add_definition_node(form, *name, node_kind::FUNCTION, state.module, edge_category::DEFINES,
                                              state.input, state.parse)
                              .id;
        collect_clojure_calls(form, id, state);
    }
}

}  // namespace

std::optional<std::string_view> clojure_head_symbol(TSNode list, const SourceText& source) {
    return nth_symbol(list, 0, source);
}

std::optional<std::string_view> clojure_name_symbol(TSNode list, const SourceText& source) {
    return nth_symbol(list, 1, source);
}

Result<FileParse, ParseError> parse_clojure(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    // input keeps a pointer to siblings, so siblings must stay alive for the whole parse.
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_clojure_orchard(), input);
    if (!started) return fail(std::move(started).error());
    ClojureParse state{input, started->parse, started->module};
    // Only top-level lists are walked; a definition inside another form makes no node.
    for (const TSNode form : named_children(started->root))
        if (has_kind(form, "list_lit")) walk_top_level_form(form, state);
    // Sharing one key set means a (method, path) pair found by both scans is made only once.
    RouteKeySet made;
    scan_clojure_verb_routes(input.source.bytes, repo, started->parse, made);
    scan_clojure_vector_routes(input.source.bytes, repo, started->parse, made);
    return std::move(started->parse);
}

}  // namespace tarnwick
