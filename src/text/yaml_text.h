// YAML as the text scanners read it without a YAML grammar: where a line's
// comment begins, and the scalar pairs of a flow collection ({a: 1, b: [x]})
// that may run over several lines. Linear in the text whatever it holds
// (unclosed quotes and brackets, any nesting depth).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {

// The line up to its comment: a '#' at the line's start or after a space or
// tab, outside a quoted scalar ("..." with backslash escapes, '...' with ''
// for a quote), which opens at the line's start or after a space, tab, ':',
// ',', '-', '[' or '{'. A quote left open on the line hides every '#' after
// it. The whole line when it holds no comment.
std::string_view yaml_line_without_comment(std::string_view line);

// A node's content after its anchor: "&name" (up to a blank or a line
// break) and the blanks after it. "&e {name: A}" holds the map {name: A};
// "&e" alone, its content on the next lines, holds nothing on its line. The
// text itself when it starts with no anchor (a lone '&' is none).
std::string_view yaml_without_anchor(std::string_view node);

// What scan_yaml_flow looks for: the values of one key in the flow maps
// standing at one depth (1 for the collection scanned itself, 2 for a
// collection directly inside it, ...), when the value is a scalar. A depth
// of 0 finds nothing. A collection inside a block stands right of the
// block's indentation: a line indented by at most `block_indent` blanks
// (spaces and tabs; empty and comment lines aside) is no part of it, and
// ends the scan there as an unclosed collection, quoted scalar or not.
struct YamlFlowQuery {
    std::size_t depth = 0;
    std::string_view key;
    std::size_t block_indent = std::string_view::npos;  // none: any line may continue it
};

struct YamlFlowScan {
    // Just past the closing bracket; when it never closes, the start of the
    // line that ends it (see block_indent) or the text's size.
    std::size_t end = 0;
    // The scalar values found, quotes removed (escapes kept as written),
    // plain ones trimmed, in text order.
    std::vector<std::string_view> values;
};

// Reads the flow collection whose '[' or '{' is text[open], over as many
// lines as it takes: quoted scalars, comments and nested collections are
// passed over as YAML reads them, and every "key: scalar" pair of a map at
// the query's depth whose key (plain or quoted) is the query's key adds its
// value. A plain scalar ends at ',', ']', '}', a line break or a comment.
YamlFlowScan scan_yaml_flow(std::string_view text, std::size_t open, const YamlFlowQuery& query);

}  // namespace tarnwick
