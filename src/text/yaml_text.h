// YAML as the text scanners read it without a YAML grammar: where a line's
// comment begins, a block value's scalar and a block mapping's key, and the
// scalar pairs of a flow collection ({a: 1, b: [x]}) that may run over
// several lines. Linear in the text whatever it holds
// (unclosed quotes and brackets, any nesting depth).
#pragma once

#include <cstddef>
#include <optional>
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

// The scalar a block value holds on its line as YAML reads it, from the
// text after its key's ':' or its list item's '-': blanks, then its
// properties (an anchor "&name" and a tag "!tag" or "!!str", either first,
// each followed by a blank or the end) passed over, then a quoted scalar up
// to its closing quote (quotes removed, escapes kept as written) or a plain
// scalar up to its comment (a '#' after a blank) or the line's end, trailing
// blanks removed. None for an empty value (the node on the next lines), an
// alias ("*name", another node's content), a quote left open on the line and
// a lone '&', '*' or '!'.
std::optional<std::string_view> yaml_scalar(std::string_view value);

// Whether a block value holds nothing on its line but properties and a
// comment: "", " &web", " # the app", " &web # web". Its node, a block
// collection, stands on the next lines.
bool yaml_value_is_empty(std::string_view value);

// Whether the text starts with the key and a value that is empty on its
// line ("services:", "services: &s", "services: # the app"): the key's
// node, a block collection, follows on the next lines.
bool yaml_key_opens_block(std::string_view text, std::string_view key);

// A block mapping entry a line's text starts with: the key, quoted ("db":,
// 'db': with quotes removed) or plain (up to the first ':' that a blank or
// the end follows, trailing blanks removed), and the text of its value after
// the ':'. None when the text starts with no key: a comment, a key left
// empty, a quote left open, or no ':' that ends a key.
struct YamlMappingEntry {
    std::string_view key;
    std::string_view value;
};

std::optional<YamlMappingEntry> yaml_mapping_entry(std::string_view text);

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
