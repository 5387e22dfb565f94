/*
 * Tests parse_typescript through the fixture helpers. Each snippet is parsed as module
 * src::api::client, and its nodes, nav maps, edges, imports, calls and unresolved references are
 * compared with expectations. The cases cover the module node of an empty file, which exported
 * constants become STATE_VAR nodes, functions and arrow constants, class heritage, constructor
 * injection, import forms, JSX, invalid UTF-8 and deep nesting. Expected lists are ordered, so
 * they also fix the order in which edges and references are emitted.
 */
#include "parsers/code/typescript/typescript_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/typescript/ts_parse_fixture.h"

namespace tarnwick::ts_test {
namespace {

TEST(TypescriptParser, EmptyFileGivesOnlyTheModule) {
    const FileParse parse = parse_ts("");
    ASSERT_EQ(parse.nodes.size(), 1u);
    const NodeId module = id_of(node_kind::MODULE, test_module);
    EXPECT_EQ(parse.nodes[0].id, module);
    // The short name is the final '::' segment: 'client' from 'src::api::client'.
    EXPECT_EQ(parse.nav.names.at(module), "client");
    EXPECT_EQ(parse.nav.qnames.at(module), test_module);
    EXPECT_FALSE(parse.nav.parents.contains(module));
    EXPECT_EQ(cell_text(parse.nodes[0], cell_type::POSITION),
              R"({"file":"src/api/client.ts","start_line":0,"end_line":0})");
    EXPECT_FALSE(cell_text(parse.nodes[0], cell_type::DOC));
    EXPECT_TRUE(parse.edges.empty());
    EXPECT_TRUE(parse.imports.empty());
    EXPECT_TRUE(parse.calls.empty());
}

// With no '::' in the module name, the whole name, here 'main', is the short name.
TEST(TypescriptParser, ModuleWithoutSeparatorIsItsOwnShortName) {
    auto result = parse_typescript("", "main.ts", "main", test_repo);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->nav.names.at(code_node_id(test_repo, node_kind::MODULE, "main")), "main");
}

// One source and the STATE_VAR short names it must produce. documented says whether each of those
// nodes carries a DOC cell.
struct StateVarCase {
    std::string source;
    std::vector<std::string> state_vars;  // short names, in order
    bool documented = false;
};

TEST(TypescriptParser, ExportedConstantsBecomeStateVarsOnlyWhenDocumentedOrLong) {
    // Strings of 31 and 32 characters sit on either side of the length at which an undocumented
    // string constant becomes a STATE_VAR.
    const std::string s31(31, 'a');
    const std::string s32(32, 'a');
    std::string multibyte31, multibyte32;
    // Each character takes two bytes, so 31 of them are 62 bytes and still count as short: the
    // limit is measured in characters, not bytes.
    for (int i = 0; i < 31; ++i) multibyte31 += "\xC3\xA9";  // 62 bytes, 31 characters
    multibyte32 = multibyte31 + "\xC3\xA9";
    const std::vector<StateVarCase> cases = {
        {"export const LIMIT = 10", {}},
        {"export const MODE = 'fast'", {}},
        {"export const ON = true", {}},
        {"// Page size of list calls.\nexport const LIMIT = 10", {"LIMIT"}, true},
        {"/** Default mode. */\nexport const MODE = 'fast'", {"MODE"}, true},
        {"export const K = '" + s31 + "'", {}},
        {"export const K = '" + s32 + "'", {"K"}},
        {"export const K = '" + multibyte31 + "'", {}},
        {"export const K = '" + multibyte32 + "'", {"K"}},
        {"export let x = {}", {}},
        {"const table = {}", {}},
        {"export const table = {}", {"table"}},
        {"export const n = -1, m = 2, t = `x`", {"n", "t"}},
        {"export const nothing = null", {"nothing"}},
        {"export const { a, b } = obj", {}},
        {"export const handler = async () => fetch('/api/x')", {}},
        {"// Cleared on logout.\nexport const a = 1, f = () => 1", {"a"}, true},
        {"// TODO: remove\nexport const LIMIT = 10", {}},
    };
    for (const StateVarCase& c : cases) {
        SCOPED_TRACE(c.source);
        const FileParse parse = parse_ts(c.source);
        std::vector<std::string> expected;
        // Expected names are qualified with the test module and listed in declaration order.
        for (const std::string& name : c.state_vars) expected.push_back(std::string(test_module) + "::" + name);
        EXPECT_EQ(qnames_of_kind(parse, node_kind::STATE_VAR), expected);
        for (const std::string& name : c.state_vars) {
            const Node* node = find_node(parse, member_id(node_kind::STATE_VAR, name));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(cell_text(*node, cell_type::DOC).has_value(), c.documented);
            // Every STATE_VAR hangs directly under the module node.
            EXPECT_EQ(parse.nav.parents.at(node->id), id_of(node_kind::MODULE, test_module));
        }
    }
}

TEST(TypescriptParser, StateVarCellsDescribeTheDeclarator) {
    const FileParse parse = parse_ts("// Default mode.\nexport const MODE = 'fast'");
    const Node* node = find_node(parse, member_id(node_kind::STATE_VAR, "MODE"));
    ASSERT_NE(node, nullptr);
    // Exactly three cells. The CODE cell holds only the declarator, without 'export const'.
    ASSERT_EQ(node->cells.size(), 3u);
    EXPECT_EQ(cell_text(*node, cell_type::CODE), "MODE = 'fast'");
    EXPECT_EQ(cell_text(*node, cell_type::POSITION),
              R"({"file":"src/api/client.ts","start_line":1,"end_line":1})");
    EXPECT_EQ(cell_text(*node, cell_type::DOC), "Default mode.");
}

// An arrow function assigned to a const becomes a FUNCTION node, not a STATE_VAR, and its body is
// searched for calls.
TEST(TypescriptParser, ArrowConstantIsAFunctionWalkedForCalls) {
    const FileParse parse = parse_ts("// Loads x.\nexport const handler = async () => fetch('/api/x')");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION),
              std::vector<std::string>{"src::api::client::handler"});
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::STATE_VAR).empty());
    const NodeId handler = member_id(node_kind::FUNCTION, "handler");
    const Node* node = find_node(parse, handler);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(cell_text(*node, cell_type::CODE), "async () => fetch('/api/x')");
    // The comment stands above the declaration, not above the function value.
    EXPECT_FALSE(cell_text(*node, cell_type::DOC));
    ASSERT_EQ(parse.calls.size(), 1u);
    // fetch has no receiver, so the call is recorded as a bare name made from handler.
    EXPECT_EQ(parse.calls[0], (Call{handler, BareCall{"fetch"}}));
    const auto calls = edges_of_category(parse, edge_category::CALLS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].from, handler);
    // fetch's literal URL also gives a CALLS edge to an ENDPOINT node whose name joins the method
    // GET and the path /api/x.
    EXPECT_EQ(calls[0].to, id_of(node_kind::ENDPOINT, "endpoint:GET:/api/x"));
}

TEST(TypescriptParser, DeclarationsBecomeNodesUnderTheModule) {
    const FileParse parse = parse_ts(
        "/** Entry point. */\n"
        "export default function main() { function inner() {} }\n"
        "export default function () {}\n"
        "let loader = function () {}, size = 3;\n"
        "const { a, b } = obj;\n"
        "export interface Shape { area(): number }\n"
        "enum Color { Red }\n"
        "type Id = string;\n"
        "abstract class Base {}\n");
    // Only main and loader are functions. The nested inner, the anonymous default export and the
    // value of size give no FUNCTION node.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION),
              (std::vector<std::string>{"src::api::client::main", "src::api::client::loader"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::INTERFACE),
              std::vector<std::string>{"src::api::client::Shape"});
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::CLASS).empty());
    // Four nodes: the module, main, loader and Shape. enum Color, type Id, abstract class Base,
    // the destructured a and b, and size add none.
    EXPECT_EQ(parse.nodes.size(), 4u);
    const NodeId module = id_of(node_kind::MODULE, test_module);
    const Node* main = find_node(parse, member_id(node_kind::FUNCTION, "main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(cell_text(*main, cell_type::DOC), "Entry point.");
    EXPECT_EQ(parse.nav.names.at(main->id), "main");
    const std::vector<Edge> expected_edges = {
        {module, member_id(node_kind::FUNCTION, "main"), edge_category::DEFINES, Confidence::Strong},
        {module, member_id(node_kind::FUNCTION, "loader"), edge_category::DEFINES, Confidence::Strong},
        {module, member_id(node_kind::INTERFACE, "Shape"), edge_category::DEFINES, Confidence::Strong},
    };
    // The DEFINES edges from the module are Strong and come in source order.
    EXPECT_EQ(parse.edges, expected_edges);
    EXPECT_EQ(parse.nav.children.at(module).size(), 3u);
}

// A UnresolvedRef as "from -> name (category)", for the bases left to the linker.
std::vector<std::string> base_refs(const FileParse& parse) {
    std::vector<std::string> out;
    for (const UnresolvedRef& ref : parse.unresolved) {
        // Only inheritance and implementation references are listed; INJECTS and other categories
        // are skipped.
        if (ref.category != edge_category::INHERITS_FROM && ref.category != edge_category::IMPLEMENTS) continue;
        EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, test_module));
        // std::get throws if a heritage reference's qualifier is not a BareCall.
        out.push_back(parse.nav.names.at(ref.from) + " -> " + std::get<BareCall>(ref.qualifier).name +
                      (ref.category == edge_category::IMPLEMENTS ? " (implements)" : " (inherits)"));
    }
    return out;
}

TEST(TypescriptParser, ClassHeritageGivesWeakEdgesToBasesOfTheFileAndRefsForOthers) {
    const FileParse parse = parse_ts(
        "class A extends B implements C, D<E> {\n"
        "  constructor() {}\n"
        "  get size() { return 1 }\n"
        "  save() {}\n"
        "  field = 1;\n"
        "}\n"
        "class F extends ns.Base<T> {}\n"
        "class B {}\n"
        "interface C {}\n");
    const NodeId module = id_of(node_kind::MODULE, test_module);
    const NodeId a = member_id(node_kind::CLASS, "A");
    const NodeId f = member_id(node_kind::CLASS, "F");
    auto method = [](std::string_view name) {
        return id_of(node_kind::METHOD, "src::api::client::A::" + std::string(name));
    };
    // B and C are declared further down: their edges stay where they were
    // made. D and ns.Base are not declared here: no edge points at an id
    // without a node, the linker resolves them by name.
    const std::vector<Edge> expected = {
        {module, a, edge_category::DEFINES, Confidence::Strong},
        {a, member_id(node_kind::CLASS, "B"), edge_category::INHERITS_FROM, Confidence::Weak},
        {a, member_id(node_kind::INTERFACE, "C"), edge_category::IMPLEMENTS, Confidence::Weak},
        {a, method("constructor"), edge_category::DEFINES, Confidence::Strong},
        {a, method("size"), edge_category::DEFINES, Confidence::Strong},
        {a, method("save"), edge_category::DEFINES, Confidence::Strong},
        {module, f, edge_category::DEFINES, Confidence::Strong},
        {module, member_id(node_kind::CLASS, "B"), edge_category::DEFINES, Confidence::Strong},
        {module, member_id(node_kind::INTERFACE, "C"), edge_category::DEFINES, Confidence::Strong},
    };
    // A's base edges come right after its own DEFINES edge and before its methods. The getter size
    // counts as a method, and the field adds no edge.
    EXPECT_EQ(parse.edges, expected);
    // D and ns.Base are kept by their last name segment. Type arguments such as <E> and <T> are
    // dropped.
    EXPECT_EQ(base_refs(parse), (std::vector<std::string>{"A -> D (implements)", "F -> Base (inherits)"}));
    EXPECT_EQ(parse.nav.parents.at(method("save")), a);
    EXPECT_EQ(parse.nav.qnames.at(method("save")), "src::api::client::A::save");
}

// A base written with the class's own name is another class (an import's):
// no edge to the class itself, the name goes to the linker.
TEST(TypescriptParser, ABaseNamedLikeTheClassIsNoEdgeToItself) {
    // http.Agent reduces to Agent, the class's own name, so it is left as a reference. Local's
    // base Agent is declared in this file and gets a Weak edge.
    const FileParse parse = parse_ts("class Agent extends http.Agent {}\nclass Local extends Agent {}\n");
    EXPECT_EQ(edges_of_category(parse, edge_category::INHERITS_FROM),
              (std::vector<Edge>{{member_id(node_kind::CLASS, "Local"), member_id(node_kind::CLASS, "Agent"),
                                  edge_category::INHERITS_FROM, Confidence::Weak}}));
    EXPECT_EQ(base_refs(parse), (std::vector<std::string>{"Agent -> Agent (inherits)"}));
}

TEST(TypescriptParser, TypeRefNamesOfHeritageAndParameterTypes) {
    // X.Y is reduced to Y and ns.Repo<User> to Repo. None of these names is declared in the file,
    // so no IMPLEMENTS edge is made.
    const FileParse parse = parse_ts("class A implements ns.Repo<User>, /* c */ X.Y, P | Q {}");
    EXPECT_TRUE(edges_of_category(parse, edge_category::IMPLEMENTS).empty());
    // A comment in the clause is passed over; a union is not one type name,
    // so its whole text is kept.
    EXPECT_EQ(base_refs(parse), (std::vector<std::string>{"A -> Repo (implements)", "A -> Y (implements)",
                                                          "A -> P | Q (implements)"}));
}

// A class source and the type names its constructor must inject, in parameter order.
struct InjectionCase {
    std::string source;
    std::vector<std::string> injected;
};

TEST(TypescriptParser, ConstructorInjectionOfDecoratedClasses) {
    // In these cases, Injectable, Component and a qualified Pipe decorator lead to injection,
    // while Input, lowercase injectable or no decorator give nothing. number and string parameters
    // are skipped. Optional and @Inject parameters count by their bare type name, only the first
    // constructor is read, and ordinary methods never are.
    const std::vector<InjectionCase> cases = {
        {"@Injectable()\nexport class S { constructor(private http: HttpClient, n: number) {} }",
         {"HttpClient"}},
        {"export class S { constructor(private http: HttpClient) {} }", {}},
        {"@Injectable()\nclass S { constructor(private http: HttpClient) {} }", {"HttpClient"}},
        {"@Component({selector: 'x'})\nexport class S {\n"
         "  constructor(private store?: Store<State>, @Inject(T) t: ns.Token, s: string) {}\n"
         "  constructor(other: Other) {}\n}",
         {"Store", "Token"}},
        {"@ng.Pipe({name: 'p'})\nexport class S { constructor(a: A) {} }", {"A"}},
        {"@Input()\nexport class S { constructor(a: A) {} }", {}},
        {"@injectable()\nexport class S { constructor(a: A) {} }", {}},
        {"@Injectable()\nexport class S { method(a: A) {} }", {}},
    };
    for (const InjectionCase& c : cases) {
        SCOPED_TRACE(c.source);
        const FileParse parse = parse_ts(c.source);
        std::vector<UnresolvedRef> expected;
        // Each reference starts from class S, carries the module as from_module and the bare type
        // name, and has category INJECTS.
        for (const std::string& name : c.injected)
            expected.push_back(UnresolvedRef{member_id(node_kind::CLASS, "S"),
                                             id_of(node_kind::MODULE, test_module), BareCall{name},
                                             edge_category::INJECTS});
        EXPECT_EQ(parse.unresolved, expected);
    }
}

struct ImportCase {
    std::string source;
    std::vector<ImportTarget> targets;
};

TEST(TypescriptParser, ImportsAsModulesAndSymbols) {
    // A default import becomes symbol 'default' with its local name. A namespace import is a
    // ModuleImport carrying the alias, and a side-effect import has no alias. 'import type' is
    // recorded like a value import, and the require form yields no import.
    const std::vector<ImportCase> cases = {
        {"import './a'", {ModuleImport{"./a", std::nullopt}}},
        {"import * as api from './api'", {ModuleImport{"./api", "api"}}},
        {"import x, { y as z } from 'm'",
         {SymbolImport{"m", "default", "x", 0}, SymbolImport{"m", "y", "z", 0}}},
        {"import { a, b } from \"@scope/pkg\"",
         {SymbolImport{"@scope/pkg", "a", std::nullopt, 0}, SymbolImport{"@scope/pkg", "b", std::nullopt, 0}}},
        {"import type { T } from './types'", {SymbolImport{"./types", "T", std::nullopt, 0}}},
        {"import d, * as ns from 'n'", {SymbolImport{"n", "default", "d", 0}, ModuleImport{"n", "ns"}}},
        {"import fs = require('fs')", {}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.source);
        const FileParse parse = parse_ts(c.source);
        std::vector<ImportStmt> expected;
        for (const ImportTarget& target : c.targets)
            expected.push_back(ImportStmt{std::string(test_module), target});
        EXPECT_EQ(parse.imports, expected);
    }
}

// JSX is parsed with the TypeScript dialect. The test only requires that the parse succeeds, the
// module comes first and the one import is found.
TEST(TypescriptParser, JsxIsReadWithTheTypescriptDialectWithoutFailing) {
    const FileParse parse = parse_ts(
        "import React from 'react';\n"
        "export function App() { return <div onClick={() => fetch('/x')}>hi</div>; }\n"
        "export function after() {}\n");
    ASSERT_FALSE(parse.nodes.empty());
    EXPECT_EQ(parse.nodes[0].id, id_of(node_kind::MODULE, test_module));
    EXPECT_EQ(parse.imports.size(), 1u);
}

TEST(TypescriptParser, InvalidUtf8TextBecomesEmpty) {
    // '\xFF' is invalid UTF-8 inside class A, so A's CODE cell becomes empty while its name is
    // kept; the later function ok is unaffected.
    const FileParse parse = parse_ts("class A { m() { return '\xFF' } }\nfunction ok() {}\n");
    const Node* a = find_node(parse, member_id(node_kind::CLASS, "A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cell_text(*a, cell_type::CODE), "");
    EXPECT_EQ(parse.nav.names.at(a->id), "A");
    const Node* ok = find_node(parse, member_id(node_kind::FUNCTION, "ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(cell_text(*ok, cell_type::CODE), "function ok() {}");
}

TEST(TypescriptParser, DeepNestingDoesNotExhaustTheStack) {
    std::string source = "function f() { return ";
    // Each nested 'g(' is a separate call, so the parse must report 20000 calls and finish without
    // running out of stack.
    for (int i = 0; i < 20000; ++i) source += "g(";
    source += "1";
    for (int i = 0; i < 20000; ++i) source += ")";
    source += "; }";
    const FileParse parse = parse_ts(source);
    EXPECT_EQ(parse.calls.size(), 20000u);
}

}  // namespace
}  // namespace tarnwick::ts_test
