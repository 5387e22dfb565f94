#include "text/yaml_text.h"

#include "text/text_scan.h"

namespace tarnwick {
namespace {

constexpr std::string_view blanks = " \t";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }
bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

constexpr std::size_t npos_offset = std::string_view::npos;

// A quoted scalar whose quote is text[open]: "..." where a backslash skips
// the byte after it, '...' where '' stands for a quote.
struct QuotedScalar {
    std::string_view body;
    std::size_t end = 0;  // past the closing quote; the text's size when unclosed
    bool closed = false;
};

// Whether the line that starts at pos lies left of a flow collection of a
// block indented by block_indent: indented by no more, and not empty or a
// comment.
bool leaves_flow(std::string_view text, std::size_t pos, std::size_t block_indent) {
    if (block_indent == npos_offset) return false;
    std::size_t indent = 0;
    while (pos + indent < text.size() && is_blank(text[pos + indent])) ++indent;
    const std::size_t first = pos + indent;
    if (first >= text.size() || is_break(text[first]) || text[first] == '#') return false;
    return indent <= block_indent;
}

QuotedScalar quoted_scalar(std::string_view text, std::size_t open, std::size_t block_indent) {
    const char quote = text[open];
    std::size_t pos = open + 1;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\n' && leaves_flow(text, pos + 1, block_indent)) return {{}, pos + 1, false};
        if (quote == '"' && c == '\\') {
            // An escaped line break is still a break the indentation rule sees.
            pos += pos + 1 < text.size() && text[pos + 1] == '\n' ? 1 : 2;
        } else if (c != quote) {
            ++pos;
        } else if (quote == '\'' && pos + 1 < text.size() && text[pos + 1] == '\'') {
            pos += 2;
        } else {
            return {text.substr(open + 1, pos - open - 1), pos + 1, true};
        }
    }
    return {{}, text.size(), false};
}

// Whether a '#' at pos opens a comment: it stands first or after a blank or
// a line break.
bool opens_comment(std::string_view text, std::size_t pos) {
    return text[pos] == '#' && (pos == 0 || is_blank(text[pos - 1]) || is_break(text[pos - 1]));
}

// The end of the plain scalar of a flow collection that starts at pos: a
// flow indicator, a line break, a comment, or a ':' that a blank, a line
// break, a flow indicator or the end follows.
std::size_t plain_scalar_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_flow_indicator(c) || is_break(c) || opens_comment(text, pos)) return pos;
        if (c == ':' && (pos + 1 == text.size() || is_blank(text[pos + 1]) || is_break(text[pos + 1]) ||
                         is_flow_indicator(text[pos + 1]))) {
            return pos;
        }
        ++pos;
    }
    return pos;
}

// A scalar of a flow collection at pos: quoted or plain.
struct FlowScalar {
    std::string_view text;
    std::size_t end = 0;
    bool closed = true;  // false for a quote that never closes
};

FlowScalar flow_scalar(std::string_view text, std::size_t pos, std::size_t block_indent) {
    if (text[pos] == '"' || text[pos] == '\'') {
        const QuotedScalar quoted = quoted_scalar(text, pos, block_indent);
        return {quoted.body, quoted.end, quoted.closed};
    }
    const std::size_t end = plain_scalar_end(text, pos);
    const std::string_view scalar = text.substr(pos, end - pos);
    return {scalar.substr(0, skip_bytes_back(scalar, scalar.size(), blanks)), end, true};
}

// The text after a node property that starts it (an anchor "&name" or a tag
// "!", "!tag", "!!str", followed by a blank or the end) and the blanks after
// it; the text itself when it starts with none.
std::string_view without_property(std::string_view text) {
    if (!text.starts_with('&') && !text.starts_with('!')) return text;
    std::size_t end = 1;
    while (end < text.size() && !is_blank(text[end]) && !is_break(text[end])) ++end;
    if (text[0] == '&' && end == 1) return text;  // an anchor needs a name
    return text.substr(skip_bytes(text, end, blanks));
}

// A block value's text from its node's first byte: blanks and up to two
// properties (an anchor and a tag, in either order) passed over.
std::string_view value_node(std::string_view value) {
    std::string_view node = value.substr(skip_bytes(value, 0, blanks));
    for (int property = 0; property < 2; ++property) node = without_property(node);
    return node;
}

// The end of a block plain scalar that starts at text[0]: a comment or a
// line break.
std::size_t block_plain_scalar_end(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && !is_break(text[pos]) && !opens_comment(text, pos)) ++pos;
    return pos;
}

// Whether text[pos] is a ':' that ends a block mapping's key: a blank, a
// line break or the end follows it.
bool ends_block_key(std::string_view text, std::size_t pos) {
    return text[pos] == ':' && (pos + 1 == text.size() || is_blank(text[pos + 1]) || is_break(text[pos + 1]));
}

}  // namespace

std::optional<std::string_view> yaml_scalar(std::string_view value) {
    const std::string_view node = value_node(value);
    if (node.empty() || is_break(node[0]) || opens_comment(node, 0)) return std::nullopt;
    if (node[0] == '&' || node[0] == '*' || node[0] == '!') return std::nullopt;
    if (node[0] == '"' || node[0] == '\'') {
        const QuotedScalar quoted = quoted_scalar(node, 0, npos_offset);
        if (!quoted.closed) return std::nullopt;
        return quoted.body;
    }
    const std::string_view plain = node.substr(0, block_plain_scalar_end(node));
    const std::string_view scalar = plain.substr(0, skip_bytes_back(plain, plain.size(), blanks));
    if (scalar.empty()) return std::nullopt;
    return scalar;
}

bool yaml_value_is_empty(std::string_view value) {
    const std::string_view node = value_node(value);
    return node.empty() || is_break(node[0]) || opens_comment(node, 0);
}

bool yaml_key_opens_block(std::string_view text, std::string_view key) {
    return text.starts_with(key) && text.substr(key.size()).starts_with(':') &&
           yaml_value_is_empty(text.substr(key.size() + 1));
}

std::optional<YamlMappingEntry> yaml_mapping_entry(std::string_view text) {
    if (text.empty() || opens_comment(text, 0)) return std::nullopt;
    std::string_view key;
    std::size_t colon = 0;
    if (text[0] == '"' || text[0] == '\'') {
        const QuotedScalar quoted = quoted_scalar(text, 0, npos_offset);
        if (!quoted.closed) return std::nullopt;
        key = quoted.body;
        colon = skip_bytes(text, quoted.end, blanks);
        if (colon >= text.size() || text[colon] != ':') return std::nullopt;
    } else {
        while (colon < text.size() && !is_break(text[colon]) && !opens_comment(text, colon) &&
               !ends_block_key(text, colon)) {
            ++colon;
        }
        if (colon >= text.size() || text[colon] != ':') return std::nullopt;
        key = text.substr(0, skip_bytes_back(text, colon, blanks));
    }
    if (key.empty() || !ends_block_key(text, colon)) return std::nullopt;
    return YamlMappingEntry{key, text.substr(colon + 1)};
}

std::string_view yaml_line_without_comment(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (opens_comment(line, pos)) return line.substr(0, pos);
        if (c != '"' && c != '\'') {
            ++pos;
            continue;
        }
        const bool opens_scalar = pos == 0 || is_blank(line[pos - 1]) ||
                                  std::string_view(":,-[{").find(line[pos - 1]) != std::string_view::npos;
        if (!opens_scalar) {
            ++pos;
            continue;
        }
        const QuotedScalar quoted = quoted_scalar(line, pos, npos_offset);
        if (!quoted.closed) return line;
        pos = quoted.end;
    }
    return line;
}

std::string_view yaml_without_anchor(std::string_view node) {
    return node.starts_with('&') ? without_property(node) : node;
}

YamlFlowScan scan_yaml_flow(std::string_view text, std::size_t open, const YamlFlowQuery& query) {
    YamlFlowScan scan;
    scan.end = open;
    if (open >= text.size() || (text[open] != '[' && text[open] != '{')) return scan;
    std::vector<char> brackets;  // the open brackets, innermost last
    bool entry_start = false;    // after an opening bracket or a ',': a map's key may come
    std::size_t pos = open;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\n' && leaves_flow(text, pos + 1, query.block_indent)) {
            scan.end = pos + 1;
            return scan;
        } else if (is_blank(c) || is_break(c)) {
            ++pos;
        } else if (opens_comment(text, pos)) {
            while (pos < text.size() && text[pos] != '\n') ++pos;
        } else if (c == '[' || c == '{') {
            brackets.push_back(c);
            entry_start = true;
            ++pos;
        } else if (c == ']' || c == '}') {
            brackets.pop_back();
            ++pos;
            if (brackets.empty()) {
                scan.end = pos;
                return scan;
            }
            entry_start = false;
        } else if (c == ',') {
            entry_start = true;
            ++pos;
        } else {
            const FlowScalar key = flow_scalar(text, pos, query.block_indent);
            if (!key.closed) {
                scan.end = key.end;
                return scan;
            }
            const bool is_key = entry_start && brackets.back() == '{';
            entry_start = false;
            pos = key.end > pos ? key.end : pos + 1;
            if (!is_key) continue;
            std::size_t after = skip_bytes(text, pos, blanks);
            if (after >= text.size() || text[after] != ':') continue;
            after = skip_bytes(text, after + 1, blanks);
            pos = after;
            if (after >= text.size() || is_break(text[after]) || is_flow_indicator(text[after]) ||
                opens_comment(text, after)) {
                continue;
            }
            const FlowScalar value = flow_scalar(text, after, query.block_indent);
            if (!value.closed) {
                scan.end = value.end;
                return scan;
            }
            pos = value.end > after ? value.end : after + 1;
            if (brackets.size() == query.depth && key.text == query.key && !value.text.empty()) {
                scan.values.push_back(value.text);
            }
        }
    }
    scan.end = text.size();
    return scan;
}

}  // namespace tarnwick
