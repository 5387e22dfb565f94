/*
 * Checks that parsing caps how deep named definitions nest at max_definition_depth, in every
 * language whose definitions nest. Each test generates source with one named scope per level and
 * runs it through parse_source. It then reads the depth back from the qualified names in
 * nav.qnames, or for C# from nav.names. Levels past the limit must make no node while shallower
 * ones are kept, and exceeds_definition_depth is checked on its own against a module path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dispatch.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {
namespace {

// A language key, a file path whose extension matches it, and a generator that writes depth nested
// scopes.
struct NestingCase {
    const char* language;
    const char* path;
    std::string (*nest)(std::size_t depth);
};

std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append(piece);
    return text;
}

// Opens depth scopes, then closes them all: braces("class A{", 2) gives "class A{class A{}}".
std::string braces(std::string_view open, std::size_t depth) { return repeat(open, depth) + repeat("}", depth); }

// One named scope per level in every language whose definitions nest.
const NestingCase nesting_cases[] = {
    {"java", "m.java", [](std::size_t d) { return braces("class A{", d); }},
    {"csharp", "m.cs", [](std::size_t d) { return braces("class A{", d); }},
    {"c_cpp", "m.cpp", [](std::size_t d) { return braces("namespace a{", d); }},
    {"scala", "m.scala", [](std::size_t d) { return braces("object A{", d); }},
    {"swift", "m.swift", [](std::size_t d) { return braces("class A{", d); }},
    {"ruby", "m.rb", [](std::size_t d) { return repeat("module A\n", d) + repeat("end\n", d); }},
    {"elixir", "m.ex", [](std::size_t d) { return repeat("defmodule A do\n", d) + repeat("end\n", d); }},
};

// The deepest definition: its "::" separators beyond the module's (m).
std::size_t deepest(const FileParse& parse) {
    // Each "::" adds two colons, so a qname such as "m::A::A" has 4 colons and gives 4 / 2 = 2
    // levels below the module m.
    std::size_t most = 0;
    for (const auto& [id, qname] : parse.nav.qnames) {
        most = std::max<std::size_t>(most, static_cast<std::size_t>(std::count(qname.begin(), qname.end(), ':') / 2));
    }
    return most;
}

TEST(DefinitionDepth, DefinitionsBelowTheLimitMakeNoNodeAndTheRestIsKept) {
    for (const NestingCase& nesting : nesting_cases) {
        // Forty levels past the limit, so dropping must hold over many levels and not only the
        // first one beyond it.
        const auto parsed = parse_source(SharedText(nesting.nest(max_definition_depth + 40)), nesting.path,
                                         nesting.language, 1, "");
        ASSERT_TRUE(parsed.ok()) << nesting.language;
        // The deepest kept qname sits exactly at the limit: every level up to it survives, and
        // none past it makes a qname.
        EXPECT_EQ(deepest(*parsed), max_definition_depth) << nesting.language;
        // One node per kept level (plus the module).
        EXPECT_LE(parsed->nodes.size(), max_definition_depth + 1) << nesting.language;
    }
}

TEST(DefinitionDepth, NestingUpToTheLimitIsKeptWhole) {
    for (const NestingCase& nesting : nesting_cases) {
        // A shallow depth and the limit itself, the deepest nesting that must come through whole.
        for (const std::size_t depth : {std::size_t{3}, max_definition_depth}) {
            const auto parsed =
                parse_source(SharedText(nesting.nest(depth)), nesting.path, nesting.language, 1, "");
            ASSERT_TRUE(parsed.ok()) << nesting.language;
            EXPECT_EQ(deepest(*parsed), depth) << nesting.language << " " << depth;
        }
    }
}

// C# namespaces are named by their own dotted names, not below their
// enclosing scope, yet each counts as a named scope like a type: nested past
// the limit they make no node, nor does anything inside them, and calls
// there land in the deepest scope that has one.
TEST(DefinitionDepth, CsharpNamespacesCountAsScopes) {
    // kept_namespaces is how many of the outermost namespaces must survive; type_kept and
    // method_kept say whether C and M must.
    struct Case {
        std::size_t namespaces;
        bool with_type;  // class C { void M() { Go(); } } innermost
        std::size_t kept_namespaces;
        bool type_kept;
        bool method_kept;
    };
    // With the limit written L, L-1 namespaces put C at depth L, where it is kept, and M at L+1,
    // where it is dropped. L-2 namespaces keep both, and at L or more namespaces neither C nor M
    // has room.
    const Case cases[] = {
        {max_definition_depth + 44, true, max_definition_depth, false, false},
        {max_definition_depth + 1, false, max_definition_depth, false, false},
        {max_definition_depth, false, max_definition_depth, false, false},
        {max_definition_depth - 1, true, max_definition_depth - 1, true, false},
        {max_definition_depth - 2, true, max_definition_depth - 2, true, true},
    };
    for (const Case& c : cases) {
        std::string text;
        // Each namespace is named N<i> after its level, so its index can be read back from the
        // name.
        for (std::size_t i = 0; i < c.namespaces; ++i) text += "namespace N" + std::to_string(i) + " {\n";
        if (c.with_type) text += "class C { void M() { Go(); } }\n";
        text += repeat("}\n", c.namespaces);
        const auto parsed = parse_source(SharedText(text), "m.cs", "csharp", 1, "");
        ASSERT_TRUE(parsed.ok()) << c.namespaces;
        std::size_t namespaces = 0;
        std::optional<NodeId> type;
        bool method = false;
        for (const auto& [id, name] : parsed->nav.names) {
            if (name.starts_with("N")) {
                ++namespaces;
                // Indices must stay below kept_namespaces, so the outermost levels are the ones
                // kept and the deepest are dropped.
                EXPECT_LT(std::stoul(name.substr(1)), c.kept_namespaces) << c.namespaces << " " << name;
            }
            if (name == "C") type = id;
            method = method || name == "M";
        }
        EXPECT_EQ(namespaces, c.kept_namespaces) << c.namespaces;
        EXPECT_EQ(type.has_value(), c.type_kept) << c.namespaces;
        EXPECT_EQ(method, c.method_kept) << c.namespaces;
        // One module node plus each kept namespace; the bools add 1 or 0 for the type and the
        // method.
        EXPECT_EQ(parsed->nodes.size(), 1 + c.kept_namespaces + c.type_kept + c.method_kept) << c.namespaces;
        // With M dropped, the call Go() inside it must be the only call and must be attributed to
        // C, the deepest kept scope.
        if (type && !c.method_kept) {
            ASSERT_EQ(parsed->calls.size(), 1u) << c.namespaces;
            EXPECT_EQ(parsed->calls[0].first, *type) << c.namespaces;
        }
    }
}

TEST(DefinitionDepth, CountsScopesBelowTheModulePath) {
    // The module path a::b followed by exactly max_definition_depth scopes: L-1 "C::" pieces plus
    // the last "C".
    const std::string deep = "a::b::" + repeat("C::", max_definition_depth - 1) + "C";
    EXPECT_FALSE(exceeds_definition_depth(deep, "a::b"));
    // One scope more exceeds the limit, while a name outside the module path ("Other") counts no
    // scopes.
    EXPECT_TRUE(exceeds_definition_depth(deep + "::D", "a::b"));
    EXPECT_FALSE(exceeds_definition_depth("Other", "a::b"));
}

}  // namespace
}  // namespace tarnwick
