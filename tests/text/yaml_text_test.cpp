#include "text/yaml_text.h"

#include <gtest/gtest.h>

#include <optional>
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

// A block value's scalar ends where YAML ends it: a plain one before its
// comment, a quoted one at its closing quote; its anchor and tag are no part
// of it. Each shape stands beside its plain form.
TEST(YamlText, BlockScalar) {
    using Scalar = std::optional<std::string_view>;
    const std::pair<std::string_view, Scalar> cases[] = {
        {" nginx", "nginx"},
        {" nginx # pinned", "nginx"},
        {" nginx\t# pinned", "nginx"},
        {" nginx   ", "nginx"},
        {" a#b", "a#b"},
        {" a #b", "a"},
        {" http://h/#x", "http://h/#x"},
        {"nginx", "nginx"},
        {" nginx\r", "nginx"},
        // Quoted: to the closing quote, a '#' inside is text.
        {" \"redis:7\"", "redis:7"},
        {" \"a # b\" # c", "a # b"},
        {" 'a # b'", "a # b"},
        {" 'it''s'", "it''s"},
        {" \"a\\\" b\"", "a\\\" b"},
        {" \"\"", ""},
        {" \"open # c", std::nullopt},
        {" 'open", std::nullopt},
        // Properties: an anchor, a tag, both in either order.
        {" &n web", "web"},
        {" &n web # c", "web"},
        {" &n \"db\"", "db"},
        {" !!str 80", "80"},
        {" !!str &p 80", "80"},
        {" &p !local 80", "80"},
        {" ! x", "x"},
        {" 80", "80"},
        // Nothing on the line: empty, a comment, properties only, an alias,
        // a lone indicator.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" # the app", std::nullopt},
        {"#x", std::nullopt},
        {" &web", std::nullopt},
        {" &web # web", std::nullopt},
        {" !!map", std::nullopt},
        {" *api", std::nullopt},
        {" &n *api", std::nullopt},
        {" &", std::nullopt},
        {" & x", std::nullopt},
        {" *", std::nullopt},
        {" !", std::nullopt},
        // Text a plain scalar may hold.
        {" a&b", "a&b"},
        {" ${IMAGE}", "${IMAGE}"},
        {" {{ .Values.image }}", "{{ .Values.image }}"},
        {" [a]", "[a]"},
        {" x: y", "x: y"},
    };
    for (const auto& [value, scalar] : cases) EXPECT_EQ(yaml_scalar(value), scalar) << value;
}

TEST(YamlText, ValueLeftForTheNextLines) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"  ", true},
        {" # the app", true},
        {"\t#c", true},
        {" &web", true},
        {" &web # web", true},
        {" !!map &m", true},
        {" web", false},
        {" *web", false},
        {" &", false},
        {" []", false},
        {" \"\"", false},
        {" a#b", false},
    };
    for (const auto& [value, empty] : cases) EXPECT_EQ(yaml_value_is_empty(value), empty) << value;
}

TEST(YamlText, BlockMappingEntry) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<std::string_view, std::string_view>> entry;
    };
    const Case cases[] = {
        {"web:", std::pair{"web", ""}},
        {"web: &web", std::pair{"web", " &web"}},
        {"web: # the app", std::pair{"web", " # the app"}},
        {"web :", std::pair{"web", ""}},
        {"\"db\":", std::pair{"db", ""}},
        {"'db': &d # c", std::pair{"db", " &d # c"}},
        {"\"a: b\":", std::pair{"a: b", ""}},
        {"\"a # b\": 1", std::pair{"a # b", " 1"}},
        {"image: nginx:1.25", std::pair{"image", " nginx:1.25"}},
        {"url: http://h", std::pair{"url", " http://h"}},
        {"a:b: c", std::pair{"a:b", " c"}},
        {"k:\tv", std::pair{"k", "\tv"}},
        // No key.
        {"a:b", std::nullopt},
        {"http://h", std::nullopt},
        {"# web:", std::nullopt},
        {"web # c:", std::nullopt},
        {": x", std::nullopt},
        {"\"\":", std::nullopt},
        {"\"db\" x:", std::nullopt},
        {"\"db\":x", std::nullopt},
        {"\"db:", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = yaml_mapping_entry(c.text);
        ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.text;
        if (!entry) continue;
        EXPECT_EQ(entry->key, c.entry->first) << c.text;
        EXPECT_EQ(entry->value, c.entry->second) << c.text;
    }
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
    EXPECT_EQ(yaml_scalar(" " + quotes.substr(1)), "");  // the first pair closes
    EXPECT_EQ(yaml_scalar(" \"" + std::string(1000000, '\\')), std::nullopt);
    EXPECT_EQ(yaml_scalar(" '" + std::string(1000000, 'x')), std::nullopt);
    EXPECT_FALSE(yaml_mapping_entry("\"" + std::string(1000000, 'x')));
    std::string anchors;
    for (int i = 0; i < 100000; ++i) anchors += "&a" + std::to_string(i) + " ";
    EXPECT_EQ(yaml_scalar(anchors + "x"), std::nullopt);  // a third property is no YAML
    EXPECT_FALSE(yaml_value_is_empty(anchors));
    const std::string hashes(1000000, '#');
    EXPECT_EQ(yaml_scalar(" a" + hashes), "a" + hashes);
    EXPECT_EQ(yaml_scalar(" a " + hashes), "a");
    EXPECT_EQ(yaml_scalar(" " + std::string(1000000, 'v')), std::string(1000000, 'v'));
    EXPECT_EQ(scan_yaml_flow("{" + quotes, 0, {1, "a"}).end, quotes.size() + 1);
}

}  // namespace
}  // namespace tarnwick
