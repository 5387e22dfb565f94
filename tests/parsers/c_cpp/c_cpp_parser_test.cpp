/*
 * Runs parse_c_cpp on small C and C++ sources and checks the nodes, containment and definition
 * edges, imports and unlinked calls it reports. The two helpers fix a default path and module and
 * choose C or C++ by the flag, so each test reads as a source plus its expected results. Later
 * tests cover what yields no node, C++ syntax read as C, and inputs deep or long enough to strain
 * the traversal.
 */
#include "parsers/code/c_cpp/c_cpp_parser.h"

#include <gtest/gtest.h>

#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

using namespace parse_test;

// Parses as C (flag false) under src::util; parse_cpp below does the same with the flag true under
// src::geo.
FileParse parse_c(std::string_view source, std::string_view path = "src/util.c",
                  std::string_view module = "src::util") {
    return parsed_or_empty(parse_c_cpp(SharedText(source), path, module, false, kRepo));
}

FileParse parse_cpp(std::string_view source, std::string_view path = "src/geo.cpp",
                    std::string_view module = "src::geo") {
    return parsed_or_empty(parse_c_cpp(SharedText(source), path, module, true, kRepo));
}

TEST(CCppParser, CFunctionWithCallAndIncludes) {
    const FileParse parse = parse_c(
        "#include <stdio.h>\n"
        "#include \"net/wire.h\"\n"
        "#include \"util.h\"\n"
        "int add(int a, int b) { return twice(a) + b; }\n"
        "int twice(int);\n");
    // The trailing prototype of twice makes no node; only definitions do.
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE src::util", "FUNCTION src::util::add"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES), (Strings{"src::util -> src::util::add"}));
    // Quoted includes become module imports; the angle-bracket system include is left out.
    EXPECT_EQ(imports_of(parse), (Strings{"src::util: Module(net/wire.h)", "src::util: Module(util.h)"}));
    // The call to twice is recorded as a bare call even though its prototype comes later in the
    // file.
    EXPECT_EQ(calls_of(parse), (Strings{"src::util::add -> Bare(twice)"}));
    const Node* add = find_node(parse, node_kind::FUNCTION, "src::util::add");
    ASSERT_NE(add, nullptr);
    // The code cell is the definition's text without the trailing newline.
    EXPECT_EQ(cell_text(*add, cell_type::CODE), "int add(int a, int b) { return twice(a) + b; }");
}

TEST(CCppParser, NamespaceClassAndInlineMethods) {
    const FileParse parse = parse_cpp(
        "namespace geo {\n"
        "#include \"geo/base.h\"\n"
        "class Point {\n"
        " public:\n"
        "  double norm() const { return std::sqrt(x*x); }\n"
        "  double dist(const Point& o);\n"
        "  ~Point() { }\n"
        "  bool operator==(const Point& o) const { return true; }\n"
        "  struct Inner { void hidden() {} };\n"
        "};\n"
        "void helper() {}\n"
        "}\n"
        "double Point::dist(const Point& o) { return 0; }\n");
    // The namespace becomes a PACKAGE under the module; Point::dist, declared in the class but
    // defined outside the namespace, becomes a FUNCTION of the module rather than a METHOD, and
    // the nested struct Inner with its method makes no node.
    EXPECT_EQ(nodes_of(parse), (Strings{
                                   "MODULE src::geo",
                                   "PACKAGE src::geo::geo",
                                   "CLASS src::geo::geo::Point",
                                   "METHOD src::geo::geo::Point::norm",
                                   "METHOD src::geo::geo::Point::~Point",
                                   "METHOD src::geo::geo::Point::operator==",
                                   "FUNCTION src::geo::geo::helper",
                                   "FUNCTION src::geo::Point::dist",
                               }));
    // Only the module-to-namespace link is CONTAINS; every other link, class members included, is
    // a DEFINES edge.
    EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), (Strings{"src::geo -> src::geo::geo"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"src::geo::geo -> src::geo::geo::Point", "src::geo::geo::Point -> src::geo::geo::Point::norm",
                       "src::geo::geo::Point -> src::geo::geo::Point::~Point",
                       "src::geo::geo::Point -> src::geo::geo::Point::operator==",
                       "src::geo::geo -> src::geo::geo::helper", "src::geo -> src::geo::Point::dist"}));
    EXPECT_EQ(parse.nav.names.at(id_of(node_kind::PACKAGE, "src::geo::geo")), "geo");
    // An include inside the namespace is attributed to the package, not the module.
    EXPECT_EQ(imports_of(parse), (Strings{"src::geo::geo: Module(geo/base.h)"}));
    // std::sqrt is split at the last :: into receiver and name; x*x is no call.
    EXPECT_EQ(calls_of(parse), (Strings{"src::geo::geo::Point::norm -> Attr(std,sqrt)"}));
}

TEST(CCppParser, DeclaratorNamesThroughReferencesAndParentheses) {
    const FileParse parse = parse_cpp(
        "class Box {\n"
        "  int& getRef() { return x; }\n"
        "  const std::string& name() const { return n; }\n"
        "};\n"
        "int *ptr_of() { return 0; }\n"
        "int (*handler_for(int k))(int) { return 0; }\n"
        "int (plain)(void) { return 0; }\n"
        "Box&& take() { return {}; }\n"
        "struct Fn {\n"
        "  int operator()(int a) { return a; }\n"
        "  bool operator<(const Fn&) const { return true; }\n"
        "  operator bool() const { return true; }\n"
        "};\n");
    // Names are found through reference, pointer, parenthesized and function-pointer declarators;
    // operator names keep their symbols, and a conversion operator keeps its type after a space.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD),
              (Strings{"src::geo::Box::getRef", "src::geo::Box::name", "src::geo::Fn::operator()",
                       "src::geo::Fn::operator<", "src::geo::Fn::operator bool"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION),
              (Strings{"src::geo::ptr_of", "src::geo::handler_for", "src::geo::plain", "src::geo::take"}));
}

TEST(CCppParser, CallQualifiers) {
    // The lambda's call to inner does not appear among run's calls; this-> gives a self call,
    // qualified and member calls split into receiver and name, and template or parenthesized
    // pointer calls keep the whole callee with an empty name.
    const FileParse parse = parse_cpp(
        "void run() {\n"
        "  this->reset();\n"
        "  obj.save();\n"
        "  p->next->save();\n"
        "  a::b::c();\n"
        "  max<int>(a, b);\n"
        "  (*fp)(x);\n"
        "  auto f = [](){ inner(); };\n"
        "}\n");
    // The stack walk visits later statements first.
    EXPECT_EQ(calls_of(parse), (Strings{
                                   "src::geo::run -> Complex((*fp),)",
                                   "src::geo::run -> Complex(max<int>,)",
                                   "src::geo::run -> Attr(a::b,c)",
                                   "src::geo::run -> Attr(p->next,save)",
                                   "src::geo::run -> Attr(obj,save)",
                                   "src::geo::run -> Self(reset)",
                               }));
}

TEST(CCppParser, WhatMakesNoNode) {
    struct Case {
        const char* source;
        bool cpp;
        Strings nodes;
    };
    const Case cases[] = {
        // anonymous namespace: nothing inside either
        {"namespace { void local() { } }\n", true, {"MODULE m"}},
        // include guard: everything inside the conditional is skipped
        {"#ifndef UTIL_H\n#define UTIL_H\n#include \"x.h\"\nint f(void) { return 1; }\n#endif\n", false, {"MODULE m"}},
        // prototypes, typedefs, unions, extern "C", templates
        {"int f(int);\ntypedef struct { int x; } P;\nunion U { int a; };\n", false, {"MODULE m"}},
        {"extern \"C\" { void g() {} }\ntemplate <class T> void h(T t) {}\n", true, {"MODULE m"}},
        {"enum { A, B };\nstruct { int x; } anon;\n", false, {"MODULE m"}},
        // named types that are made
        {"struct Point { int x; };\nenum Color { RED };\n", false, {"MODULE m", "STRUCT m::Point", "ENUM m::Color"}},
        {"static struct conn *pool;\nclass Foo;\n", true, {"MODULE m", "STRUCT m::conn", "CLASS m::Foo"}},
        {"#pragma once\nint f(void) { return 1; }\n", false, {"MODULE m", "FUNCTION m::f"}},
        {"namespace a::b { void f() {} }\n", true, {"MODULE m", "PACKAGE m::a::b", "FUNCTION m::a::b::f"}},
        // a nested namespace is made before the later members of its parent
        {"namespace o { namespace i { void f() {} } void g() {} }\nvoid h() {}\n", true,
         {"MODULE m", "PACKAGE m::o", "PACKAGE m::o::i", "FUNCTION m::o::i::f", "FUNCTION m::o::g", "FUNCTION m::h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Every case uses path m.h and module m, so a case that makes nothing lists only MODULE m.
        const FileParse parse = parsed_or_empty(parse_c_cpp(c.source, "m.h", "m", c.cpp, kRepo));
        EXPECT_EQ(nodes_of(parse), c.nodes);
        // Where only the module node is made, no import or call may appear either, so the include
        // inside the guard and the calls in skipped bodies stay unrecorded.
        if (c.nodes.size() == 1) {
            EXPECT_TRUE(parse.imports.empty());
            EXPECT_TRUE(parse.calls.empty());
        }
    }
}

TEST(CCppParser, CppClassInAHeaderReadAsC) {
    // Read as C, class syntax yields neither class nor method, so a header parsed as C loses its
    // C++ members.
    const FileParse parse = parse_c("class Widget { public: void paint() {} };\n", "src/widget.h", "src::widget");
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::CLASS).empty());
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::METHOD).empty());
}

TEST(CCppParser, ForwardDeclaredStructCodeCell) {
    const FileParse parse = parse_c("static struct conn *pool;\n");
    const Node* conn = find_node(parse, node_kind::STRUCT, "src::util::conn");
    ASSERT_NE(conn, nullptr);
    // The STRUCT made from a pointer declaration has only the type specifier as its code, not the
    // whole declaration.
    EXPECT_EQ(cell_text(*conn, cell_type::CODE), "struct conn");
}

// 100000 parentheses wrap a single call: the traversal must finish and still find g.
TEST(CCppParser, DeepExpressionsStayOffTheStack) {
    std::string source = "int f(void) { return ";
    constexpr int depth = 100000;
    source.append(depth, '(');
    source += "g(1)";
    source.append(depth, ')');
    source += "; }\n";
    const FileParse parse = parse_c(source);
    EXPECT_EQ(calls_of(parse), (Strings{"src::util::f -> Bare(g)"}));
}

TEST(CCppParser, LongCallChainKeepsBoundedReceivers) {
    // 5000 chained calls, each an attribute call on the chain before it.
    std::string source = "void f() { b";
    for (int i = 0; i < 5000; ++i) source += ".next()";
    source += "; }\n";
    const FileParse parse = parse_cpp(source);
    ASSERT_EQ(parse.calls.size(), 5000u);
    for (const auto& [caller, qualifier] : parse.calls) {
        const auto* attribute = std::get_if<AttributeCall>(&qualifier);
        ASSERT_NE(attribute, nullptr);
        // Receivers are capped at 256 bytes; uncapped, the last call's receiver would be b plus
        // 4999 copies of .next(), 34994 bytes, and all receivers together about 87 million bytes.
        EXPECT_LE(attribute->base.size(), 256u);
    }
}

}  // namespace
}  // namespace tarnwick
