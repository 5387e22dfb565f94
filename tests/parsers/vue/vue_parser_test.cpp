/*
 * Tests the Vue and React/Angular entry points. vue_script_block picks the text of the first
 * script element. parse_vue parses that text as TypeScript, counting positions from the start of
 * the script, and a file without a script block is parsed whole. parse_react_angular must return a
 * FileParse equal to what parse_typescript gives for the same input.
 */
#include "parsers/code/vue/vue_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/code/typescript/react_angular_parser.h"
#include "parsers/code/typescript/typescript_parser.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 5;

struct ScriptCase {
    std::string source;
    std::string script;
};

TEST(VueParser, ScriptBlockIsTheTextBetweenTheFirstTagAndItsClose) {
    // If no complete opening tag and closing tag are found, the whole source is returned. Only the
    // first script is taken. The search is on plain text, so a tag inside an HTML comment counts
    // as the opening, and the content runs up to the next close.
    const std::vector<ScriptCase> cases = {
        {"<template><p/></template>\n<script setup lang=\"ts\">\nconst a = 1\n</script>\n<style></style>",
         "\nconst a = 1\n"},
        {"<script>x()</script><script setup>y()</script>", "x()"},
        {"<template><p/></template>", "<template><p/></template>"},
        {"<script lang=\"ts\">\nx()", "<script lang=\"ts\">\nx()"},
        {"<script", "<script"},
        {"<!-- <script> -->\n<script>x()</script>", " -->\n<script>x()"},
        {"", ""},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(vue_script_block(c.source), c.script);
    }
}

// Returns the text of the node's POSITION cell, or an empty string when the node or the cell is
// missing.
std::string position_of(const FileParse& parse, NodeId id) {
    for (const Node& node : parse.nodes)
        if (node.id == id)
            for (const Cell& cell : node.cells)
                if (cell.kind == cell_type::POSITION) return std::string(payload_text(cell.payload)->view());
    return {};
}

TEST(VueParser, PositionsCountFromTheStartOfTheScriptBlock) {
    const std::string source =
        "<template>\n  <div>{{ users }}</div>\n</template>\n"
        "<script setup lang=\"ts\">\n"
        "function load() {\n"
        "  return fetch('/api/users')\n"
        "}\n"
        "</script>\n";
    auto result = parse_vue(source, "src/Users.vue", "src::Users", repo);
    ASSERT_TRUE(result.ok());
    const NodeId load = code_node_id(repo, node_kind::FUNCTION, "src::Users::load");
    EXPECT_EQ(position_of(*result, load), R"({"file":"src/Users.vue","start_line":1,"end_line":3})");
    const NodeId endpoint = code_node_id(repo, node_kind::ENDPOINT, "endpoint:GET:/api/users");
    ASSERT_EQ(result->nodes.back().id, endpoint);
    EXPECT_NE(payload_text(result->nodes.back().cells.at(0).payload)->view().find("\"line\":3,\"col\":10"),
              std::string::npos);
    // The MODULE node's text is the script only.
    const std::string_view module_code = *payload_text(result->nodes.front().cells.front().payload);
    EXPECT_NE(module_code.find("function load()"), std::string::npos);
    EXPECT_EQ(module_code.find("template"), std::string::npos);
    EXPECT_EQ(module_code.find("script"), std::string::npos);
}

TEST(VueParser, FileWithoutScriptIsParsedWhole) {
    // Without a script tag the whole source, template included, goes to the TypeScript parser, and
    // the MODULE node still comes first.
    auto result = parse_vue("<template><div/></template>\nfunction f() {}\n", "a.vue", "a", repo);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->nodes.front().id, code_node_id(repo, node_kind::MODULE, "a"));
}

// The same source, path and module go through both entry points. The FileParse objects must
// compare equal, and the decorated class yields one unresolved reference.
TEST(ReactAngularParser, GivesExactlyWhatTheTypescriptParserGives) {
    const std::string source =
        "import { Injectable } from '@angular/core';\n"
        "import { HttpClient } from '@angular/common/http';\n"
        "@Injectable()\nexport class UserService {\n"
        "  constructor(private http: HttpClient) {}\n"
        "  list() { return this.http.get('/api/users') }\n"
        "}\n";
    auto angular = parse_react_angular(source, "app/user.component.ts", "app::user_component", repo);
    auto plain = parse_typescript(source, "app/user.component.ts", "app::user_component", repo);
    ASSERT_TRUE(angular.ok());
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*angular, *plain);
    EXPECT_EQ(angular->unresolved.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
