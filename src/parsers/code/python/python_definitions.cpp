#include "parsers/code/python/python_definitions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "model/position.h"
#include "parsers/code/python/python_calls.h"
#include "parsers/code/python/python_parser.h"
#include "parsers/code/python/python_routes.h"

namespace tarnwick {
namespace {

std::string join_qname(std::string_view parent, std::string_view name) {
    std::string qname(parent);
    qname += "::";
    qname += name;
    return qname;
}

// __init__, __slots__ and the like; "__" itself counts.
bool is_dunder(std::string_view name) {
    return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

// Whether the node's text begins with "self": the first child begins where
// its parent does, so only such an attribute (or assignment) can have the
// identifier self as its object (or an attribute of self on its left).
bool starts_with_self(TSNode node, const SourceText& source) {
    return source.bytes.substr(std::min<std::size_t>(ts_node_start_byte(node), source.bytes.size()), 4) == "self";
}

// The receiver "self" reaching an attribute: the attribute's name.
std::optional<std::string_view> self_attribute_name(TSNode attribute, const SourceText& source) {
    const PythonSymbols& symbols = python_symbols();
    if (ts_node_symbol(attribute) != symbols.attribute || !starts_with_self(attribute, source)) return std::nullopt;
    // self.name as plain text is read without looking its fields up.
    const std::string_view text = node_bytes(attribute, source);
    if (!ts_node_has_error(attribute) && is_plain_attribute_text(text)) {
        const std::size_t dot = text.find('.');
        if (trim_whitespace(text.substr(0, dot)) != "self") return std::nullopt;
        return trim_whitespace(text.substr(dot + 1));
    }
    const auto object = python_field(attribute, PythonField::object);
    if (!object || ts_node_symbol(*object) != symbols.identifier || node_text(*object, source) != "self") {
        return std::nullopt;
    }
    const auto name = python_field(attribute, PythonField::attribute);
    if (!name) return std::nullopt;
    return node_text(*name, source);
}

// A reference the linker resolves by the bare name, from a node of this file.
void add_bare_ref(NodeId from, std::string_view name, EdgeCategory category, const PythonFile& file,
                  PythonState& state) {
    add_unresolved_ref(state.parse, from, file.module.id, BareCall{std::string(name)}, category);
}

// A name a type annotation mentions: the last part of a dotted name.
std::optional<std::string_view> annotation_name(TSNode node, const SourceText& source, bool& expand) {
    const std::string_view kind = node_kind_text(node);
    expand = false;
    if (kind == "identifier") return node_text(node, source);
    if (kind == "attribute") {
        const auto name = python_field(node, PythonField::attribute);
        if (!name) return std::nullopt;
        return node_text(*name, source);
    }
    // The grammar's dotted form inside type expressions (a type, '.', a name)
    // has no fields; like an attribute it stands for its last name.
    if (kind == "member_type") {
        const std::uint32_t count = ts_node_named_child_count(node);
        if (count == 0) return std::nullopt;
        const TSNode last = ts_node_named_child(node, count - 1);
        if (!has_kind(last, "identifier")) return std::nullopt;
        return node_text(last, source);
    }
    expand = true;
    return std::nullopt;
}

void type_annotation_refs(TSNode type, NodeId from, EdgeCategory category, const PythonFile& file,
                          PythonState& state) {
    std::unordered_set<std::string_view> contributed;
    walk_named_depth_first(type, [&](TSNode node) {
        bool expand = false;
        const auto name = annotation_name(node, file.input.source, expand);
        if (name && !name->empty() && !is_python_builtin_type(*name) && contributed.insert(*name).second) {
            add_bare_ref(from, *name, category, file, state);
        }
        return expand;
    });
}

// The fields of a function definition the rules read, each looked up once.
struct FunctionFields {
    TSNode function;
    std::optional<TSNode> name;
    std::optional<TSNode> parameters;
    std::optional<TSNode> body;
};

FunctionFields function_fields(TSNode function) {
    return FunctionFields{function, python_field(function, PythonField::name),
                          python_field(function, PythonField::parameters), python_field(function, PythonField::body)};
}

void parameter_type_refs(const FunctionFields& fields, NodeId from, const PythonFile& file, PythonState& state) {
    // A typed parameter holds a ':' (unless the parser supposed a missing
    // one); parameters without one need no walk.
    if (fields.parameters && (ts_node_has_error(*fields.parameters) ||
                              node_bytes(*fields.parameters, file.input.source).find(':') != std::string_view::npos)) {
        for (const TSNode parameter : named_children(*fields.parameters)) {
            if (!has_kind(parameter, "typed_parameter") && !has_kind(parameter, "typed_default_parameter")) continue;
            if (const auto type = python_field(parameter, PythonField::type)) {
                type_annotation_refs(*type, from, edge_category::USES, file, state);
            }
        }
    }
    if (const auto return_type = python_field(fields.function, PythonField::return_type)) {
        type_annotation_refs(*return_type, from, edge_category::USES, file, state);
        type_annotation_refs(*return_type, from, edge_category::RETURNS_TYPE, file, state);
    }
}

void uses_from_call_value(TSNode value, NodeId from, const PythonFile& file, PythonState& state) {
    if (!has_kind(value, "call")) return;
    const auto function = python_field(value, PythonField::function);
    if (!function) return;
    std::string_view name;
    if (has_kind(*function, "attribute")) {
        name = python_field_text(*function, PythonField::attribute, file.input.source);
    } else if (has_kind(*function, "identifier")) {
        name = node_text(*function, file.input.source);
    } else {
        return;
    }
    if (name.empty() || is_python_builtin_type(name)) return;
    add_bare_ref(from, name, edge_category::USES, file, state);
}

void add_class_attribute(const Scope& owner, std::string_view name, const PythonFile& file,
                         PythonState& state) {
    if (is_dunder(name)) return;
    NameSet& names = state.class_attribute_names[owner.id];
    if (names.contains(name)) return;
    names.emplace(name);
    // Where in the file an attribute is first set is not kept: the node says
    // only that the class has it.
    const std::string qname = join_qname(owner.qname, name);
    const NodeId id = code_node_id(file.input.repo, node_kind::ATTRIBUTE, qname);
    if (state.attribute_position.empty()) state.attribute_position = file_location_json(file.input.rel_path);
    state.parse.nodes.push_back(
        Node{id, file.input.repo, Confidence::Weak, {json_cell(cell_type::POSITION, state.attribute_position)}});
    state.parse.edges.push_back(Edge{owner.id, id, edge_category::HAS_ATTRIBUTE, Confidence::Strong});
    add_node(state.parse.nav, id, name, qname, node_kind::ATTRIBUTE, owner.id);
}

// A node's start and end byte in one key.
std::uint64_t byte_span(TSNode node) {
    return (std::uint64_t{ts_node_start_byte(node)} << 32) | ts_node_end_byte(node);
}

// The spans of the callees of calls made through self (self.name(...)): such
// a name is a method called, not an attribute of the instance. A callee
// begins where its call does, so only calls beginning with self are read.
std::unordered_set<std::uint64_t> self_callee_spans(const std::vector<TSNode>& calls, const SourceText& source) {
    std::unordered_set<std::uint64_t> spans;
    for (const TSNode call : calls) {
        if (!starts_with_self(call, source)) continue;
        if (const auto callee = python_field(call, PythonField::function)) spans.insert(byte_span(*callee));
    }
    return spans;
}

NodeId attribute_id(const Scope& owner, std::string_view name, const PythonFile& file) {
    return code_node_id(file.input.repo, node_kind::ATTRIBUTE, join_qname(owner.qname, name));
}

void parse_python_method(TSNode function, const Scope& owner, const std::vector<TSNode>& decorators,
                         const PythonFile& file, PythonState& state) {
    const FunctionFields fields = function_fields(function);
    if (!fields.name) return;
    const std::string_view name = node_text(*fields.name, file.input.source);
    const NodeId id = add_definition_node_with_cells(
                          python_definition_cells(function, fields.body, file.input.source, file.input.rel_path),
                          name, join_qname(owner.qname, name), node_kind::METHOD, owner, edge_category::DEFINES,
                          file.input, state.parse)
                          .id;
    state.targets.methods[MethodKey{owner.id, std::string(name)}] = id;

    for (const TSNode decorator : decorators) {
        python_decorator_routes(decorator, id, file, state);
        std::string_view text = node_text(decorator, file.input.source);
        text.remove_prefix(std::min(text.find_first_not_of('@'), text.size()));
        if (trim_whitespace(text) == "property") state.parse.properties.insert(id);
    }
    parameter_type_refs(fields, id, file, state);
    if (!fields.body) return;
    // One walk of the body collects what the three rules below act on; each
    // rule then runs over its nodes, all of them before the next rule, in
    // the order of a depth-first walk that takes the last child first (the
    // reverse of the collecting walk's post-order), so the results come out
    // as three separate walks of that kind made them. Attributes and
    // assignments not beginning with "self" can name no attribute of self
    // and are not kept.
    const PythonSymbols& symbols = python_symbols();
    std::vector<TSNode> calls;
    std::vector<TSNode> attributes;
    std::vector<TSNode> assignments;
    // Every rule below wants a call or an attribute of self.
    const auto step = [&](TSNode node) { return call_and_self_walk_step(state.body_marks, node); };
    const auto goal = [&](std::uint32_t from) { return next_call_or_self_goal(state.body_marks, from); };
    walk_python_post_order(*fields.body, false, step, goal, [&](TSNode node, TSSymbol symbol, std::uint32_t) {
        if (symbol == symbols.call) {
            calls.push_back(node);
        } else if (symbol == symbols.attribute) {
            if (starts_with_self(node, file.input.source)) attributes.push_back(node);
        } else if (symbol == symbols.assignment) {
            if (starts_with_self(node, file.input.source)) assignments.push_back(node);
        }
    });
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) python_call_step(*call, id, owner.id, file, state);
    const std::unordered_set<std::uint64_t> called =
        attributes.empty() ? std::unordered_set<std::uint64_t>{} : self_callee_spans(calls, file.input.source);
    for (auto node = attributes.rbegin(); node != attributes.rend(); ++node) {
        if (called.contains(byte_span(*node))) continue;
        if (const auto attribute = self_attribute_name(*node, file.input.source)) {
            add_class_attribute(owner, *attribute, file, state);
        }
    }
    for (auto assignment = assignments.rbegin(); assignment != assignments.rend(); ++assignment) {
        const TSNode node = *assignment;
        const auto left = python_field(node, PythonField::left);
        if (!left) continue;
        const auto attribute = self_attribute_name(*left, file.input.source);
        if (!attribute || is_dunder(*attribute)) continue;
        const auto right = python_field(node, PythonField::right);
        if (!right) continue;
        uses_from_call_value(*right, attribute_id(owner, *attribute, file), file, state);
    }
}

void class_attribute_statement(TSNode statement, const Scope& owner, const PythonFile& file,
                               PythonState& state) {
    for (const TSNode assignment : named_children(statement)) {
        if (!has_kind(assignment, "assignment")) continue;
        const auto left = python_field(assignment, PythonField::left);
        if (!left || !has_kind(*left, "identifier")) continue;
        const std::string_view name = node_text(*left, file.input.source);
        add_class_attribute(owner, name, file, state);
        if (is_dunder(name)) continue;
        const NodeId id = attribute_id(owner, name, file);
        if (const auto type = python_field(assignment, PythonField::type)) {
            type_annotation_refs(*type, id, edge_category::USES, file, state);
        }
        if (const auto right = python_field(assignment, PythonField::right)) {
            uses_from_call_value(*right, id, file, state);
        }
    }
}

std::vector<std::string> base_class_names(TSNode class_node, const SourceText& source) {
    std::vector<std::string> names;
    const auto superclasses = python_field(class_node, PythonField::superclasses);
    if (!superclasses) return names;
    for (const TSNode base : named_children(*superclasses)) {
        if (has_kind(base, "identifier")) {
            names.emplace_back(node_text(base, source));
        } else if (has_kind(base, "attribute")) {
            const auto last = python_field(base, PythonField::attribute);
            if (last) names.emplace_back(node_text(*last, source));
        }
    }
    return names;
}

struct FunctionWork {
    TSNode function;
    Scope parent;
    bool parent_is_function = false;
    std::vector<TSNode> decorators;
};

// The "call" nodes of a body outside nested definitions, in the order of a
// depth-first walk that takes the last child first.
std::vector<TSNode> body_calls(TSNode body, BodyMarks& marks) {
    const TSSymbol call = python_symbols().call;
    std::vector<TSNode> calls;
    const auto step = [&](TSNode node) { return call_walk_step(marks, node); };
    const auto goal = [&](std::uint32_t from) { return next_call_goal(marks, from); };
    walk_python_post_order(body, false, step, goal, [&](TSNode node, TSSymbol symbol, std::uint32_t) {
        if (symbol == call) calls.push_back(node);
    });
    std::reverse(calls.begin(), calls.end());
    return calls;
}

void record_test_calls(const std::vector<TSNode>& calls, NodeId function_id, const PythonFile& file,
                       PythonState& state) {
    std::unordered_set<std::string_view> seen;
    for (const TSNode call : calls) {
        const auto callee = python_field(call, PythonField::function);
        if (!callee || !has_kind(*callee, "identifier")) continue;
        const std::string_view name = node_text(*callee, file.input.source);
        if (seen.insert(name).second) add_bare_ref(function_id, name, edge_category::TESTS, file, state);
    }
}

// One function: its node, routes, type references, calls and test calls.
// Returns the nested functions of its body, in source order.
std::vector<FunctionWork> parse_one_function(FunctionWork work, const PythonFile& file, PythonState& state) {
    std::vector<FunctionWork> nested;
    const FunctionFields fields = function_fields(work.function);
    if (!fields.name) return nested;
    const std::string_view name = node_text(*fields.name, file.input.source);
    const Scope made = add_definition_node_with_cells(
        python_definition_cells(work.function, fields.body, file.input.source, file.input.rel_path), name,
        join_qname(work.parent.qname, name), node_kind::FUNCTION, work.parent, edge_category::DEFINES, file.input,
        state.parse);
    const NodeId id = made.id;
    if (!work.parent_is_function) state.targets.functions[std::string(name)] = id;

    for (const TSNode decorator : work.decorators) python_decorator_routes(decorator, id, file, state);
    parameter_type_refs(fields, id, file, state);
    if (!fields.body) return nested;
    const TSNode body = *fields.body;
    // The calls and the test calls come from one walk of the body.
    const std::vector<TSNode> calls = body_calls(body, state.body_marks);
    for (const TSNode call : calls) python_call_step(call, id, std::nullopt, file, state);
    if (name.size() >= 5 && name.starts_with("test_")) record_test_calls(calls, id, file, state);
    // A nested function's keyword lies inside the body, unless the parser
    // supposed a missing one.
    if (!ts_node_has_error(body) && node_bytes(body, file.input.source).find("def") == std::string_view::npos) {
        return nested;
    }
    for (const TSNode child : named_children(body)) {
        if (has_kind(child, "function_definition")) {
            nested.push_back(FunctionWork{child, made, true, {}});
        } else if (has_kind(child, "decorated_definition")) {
            auto split = split_decorated_definition(child);
            if (split.definition && has_kind(*split.definition, "function_definition")) {
                nested.push_back(FunctionWork{*split.definition, made, true, std::move(split.decorators)});
            }
        }
    }
    return nested;
}

}  // namespace

bool is_python_builtin_type(std::string_view name) {
    static constexpr std::array<std::string_view, 37> builtin_types = {
        "str", "int", "set", "Any", "Set", "bool", "None", "list", "dict", "List", "Dict", "Type", "Self",
        "bytes", "float", "tuple", "Union", "Tuple", "Final", "object", "Mapping", "Literal", "Optional",
        "Callable", "Iterable", "Iterator", "Sequence", "ClassVar", "frozenset", "Generator", "Awaitable",
        "Coroutine", "AsyncIterable", "AsyncIterator", "AsyncGenerator", "MutableMapping", "MutableSequence"};
    for (const std::string_view builtin : builtin_types) {
        if (builtin == name) return true;
    }
    return false;
}

void parse_python_class(TSNode class_node, const PythonFile& file, PythonState& state) {
    const auto name_node = python_field(class_node, PythonField::name);
    if (!name_node) return;
    const std::string_view name = node_text(*name_node, file.input.source);
    const auto body = python_field(class_node, PythonField::body);
    const Scope owner = add_definition_node_with_cells(
        python_definition_cells(class_node, body, file.input.source, file.input.rel_path), name,
        join_qname(file.module.qname, name), node_kind::CLASS, file.module, edge_category::DEFINES, file.input,
        state.parse);
    state.targets.classes[std::string(name)] = owner.id;

    std::vector<std::string> bases = base_class_names(class_node, file.input.source);
    for (const std::string& base : bases) add_bare_ref(owner.id, base, edge_category::INHERITS_FROM, file, state);
    if (!bases.empty()) state.targets.class_bases[owner.id] = std::move(bases);

    if (!body) return;
    for (const TSNode member : named_children(*body)) {
        const std::string_view kind = node_kind_text(member);
        if (kind == "function_definition") {
            parse_python_method(member, owner, {}, file, state);
        } else if (kind == "decorated_definition") {
            const auto split = split_decorated_definition(member);
            if (split.definition && has_kind(*split.definition, "function_definition")) {
                parse_python_method(*split.definition, owner, split.decorators, file, state);
            }
        } else if (kind == "expression_statement") {
            class_attribute_statement(member, owner, file, state);
        }
    }
}

void parse_python_function(TSNode function, std::vector<TSNode> decorators, const PythonFile& file,
                           PythonState& state) {
    // Nested functions are handled after everything of their parent, each
    // with its own nested functions before the next sibling: a pre-order
    // walk kept on an explicit stack.
    std::vector<FunctionWork> stack;
    stack.push_back(FunctionWork{function, file.module, false, std::move(decorators)});
    while (!stack.empty()) {
        FunctionWork work = std::move(stack.back());
        stack.pop_back();
        std::vector<FunctionWork> nested = parse_one_function(std::move(work), file, state);
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(std::move(*it));
    }
}

}  // namespace tarnwick
