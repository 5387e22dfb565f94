#include "text/yaml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

using Views = std::vector<std::string_view>;

TEST(YamlText, LineWithoutComment) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"- name: B8   # trailing", "- name: B8   "},
        {"# whole line", ""},
        {"    # indented", "    "},
        {"name: A#B", "name: A#B"},
        {"name: A\t#B", "name: A\t"},
        {"name: \"A #B\" # c", "name: \"A #B\" "},
        {"name: 'A #B' # c", "name: 'A #B' "},
        {"name: 'it''s # x' # c", "name: 'it''s # x' "},
        {"name: \"a\\\" # b\" # c", "name: \"a\\\" # b\" "},
        {"{name: \"A #B\", v: 1} # c", "{name: \"A #B\", v: 1} "},
        // A quote inside a plain scalar opens nothing.
        {"value: it's # c", "value: it's "},
        // A quote left open hides what follows.
        {"name: \"open # c", "name: \"open # c"},
        {"", ""},
    };
    for (const auto& [line, content] : cases) EXPECT_EQ(yaml_line_without_comment(line), content) << line;
}

TEST(YamlText, NodeWithoutAnchor) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"&e {name: A, value: \"1\"}", "{name: A, value: \"1\"}"},
        {"{name: A, value: \"1\"}", "{name: A, value: \"1\"}"},
        {"&e name: A", "name: A"},
        {"&e\t  [a]", "[a]"},
        {"&e", ""},
        {"&default-env", ""},
        // No anchor: a lone '&', an '&' inside a scalar, an alias.
        {"& x", "& x"},
        {"&", "&"},
        {"a&b", "a&b"},
        {"*e", "*e"},
        {"", ""},
    };
    for (const auto& [node, content] : cases) EXPECT_EQ(yaml_without_anchor(node), content) << node;
}

// Each text is the collection scanned (up to the scan's end) followed by
// what comes after it.
TEST(YamlText, FlowScan) {
    struct Case {
        std::string collection;
        std::string after;
        YamlFlowQuery query;
        Views values;
    };
    const Case cases[] = {
        {"[{name: A, value: \"1\"}, {value: x, name: B}]", " tail", {2, "name"}, {"A", "B"}},
        {"{name: A, value: b}", "", {1, "name"}, {"A"}},
        {"{name: A, valueFrom: {secretKeyRef: {name: s, key: k}}}", "\n", {1, "name"}, {"A"}},
        {"{name: A, valueFrom: {secretKeyRef: {name: s, key: k}}}", "", {3, "name"}, {"s"}},
        {"{name: A}", "}", {0, "name"}, {}},
        // Quoted keys and values, comments and line breaks.
        {"{\"name\": \"A#B\", 'name': 'it''s'}", "", {1, "name"}, {"A#B", "it''s"}},
        {"[{name: A,  # n: x\n  value: \"}\"},\n {name:\tB }]", "", {2, "name"}, {"A", "B"}},
        {"{name: A # c\n}", "", {1, "name"}, {"A"}},
        {"{name:A, name: , name: \"\"}", "", {1, "name"}, {}},
        // A sequence's scalars and a nested sequence's maps are no pairs at the depth.
        {"[name: A, [{name: B}]]", "", {2, "name"}, {}},
        // Unclosed: to the end, or to a line left of the block.
        {"[{name: A}, {name: B", "", {2, "name"}, {"A", "B"}},
        {"{name: \"A\n  x", "", {1, "name"}, {}},
        {"{name: A,\n  value: b,\n", "- name: C\n", {1, "name", 0}, {"A"}},
        {"{name: A,\n\n  # c\n value: b}", "", {1, "name", 0}, {"A"}},
        {"{name: \"A\n", "- x\"}", {1, "name", 0}, {}},
        {"", "x", {1, "name"}, {}},
    };
    for (const Case& c : cases) {
        const std::string text = c.collection + c.after;
        const YamlFlowScan scan = scan_yaml_flow(text, 0, c.query);
        EXPECT_EQ(scan.values, c.values) << text;
        EXPECT_EQ(scan.end, c.collection.size()) << text;
    }
}

// Deep nesting, unclosed quotes and brackets and long lines are read in one
// pass and answer by the rules above.
TEST(YamlText, HostileFlows) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "{a: ";
    EXPECT_EQ(scan_yaml_flow(deep, 0, {1, "a"}).end, deep.size());
    std::string closed = deep + std::string(100000, '}');
    EXPECT_EQ(scan_yaml_flow(closed, 0, {100000, "a"}).end, closed.size());
    std::string many = "[";
    for (int i = 0; i < 200000; ++i) many += "{name: K" + std::to_string(i) + "}, # c\n";
    EXPECT_EQ(scan_yaml_flow(many, 0, {2, "name"}).values.size(), 200000u);
    const std::string quotes(1000000, '"');
    EXPECT_EQ(yaml_line_without_comment(quotes), quotes);
    EXPECT_EQ(scan_yaml_flow("{" + quotes, 0, {1, "a"}).end, quotes.size() + 1);
}

}  // namespace
}  // namespace tarnwick
