#include "parsers/code/node_builders.h"

#include <algorithm>
#include <array>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {

SourceText source_text(const SharedText& text) { return SourceText{text.view(), is_valid_utf8(text), text}; }

std::string_view node_text(TSNode node, const SourceText& source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source.bytes.size()) return {};
    const std::string_view slice = source.bytes.substr(start, end - start);
    if (source.valid_utf8) return slice;
    return is_valid_utf8(slice) ? slice : std::string_view{};
}

namespace {

constexpr std::size_t max_doc_bytes = 500;

// Tried in this order; the first that the line starts with is removed.
constexpr std::array<std::string_view, 7> comment_markers = {"///", "//!", "//", "/**",
                                                             "/*",  "*/",  "*"};

std::string_view strip_comment_marker(std::string_view line) {
    for (std::string_view marker : comment_markers) {
        if (line.starts_with(marker)) {
            line.remove_prefix(marker.size());
            break;
        }
    }
    if (line.starts_with("# ")) line.remove_prefix(2);
    return line;
}

std::string_view clean_line(std::string_view line) {
    line = strip_comment_marker(trim_whitespace(line));
    line = trim_whitespace(line);
    while (line.ends_with("*/")) line.remove_suffix(2);
    return trim_whitespace(line);
}

bool is_licence_header(std::string_view lower) {
    constexpr std::array<std::string_view, 5> markers = {
        "copyright", "spdx-license", "licensed under", "all rights reserved",
        "permission is hereby granted"};
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string_view::npos; });
}

bool is_work_note(std::string_view lower) {
    constexpr std::array<std::string_view, 4> markers = {"todo", "fixme", "xxx", "hack"};
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view m) { return lower.starts_with(m); });
}

}  // namespace

std::optional<std::string> clean_doc_comment(std::span<const std::string_view> comments) {
    std::string joined;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += comments[i];
    }
    std::string text;
    std::string_view rest = joined;
    while (const auto raw = next_line(rest)) {
        const std::string_view line = clean_line(*raw);
        if (line.empty()) continue;
        if (!text.empty()) text += ' ';
        text += line;
    }
    // The kept lines are trimmed and non-empty, so the joined text is too.
    if (text.empty()) return std::nullopt;
    const std::string lower = ascii_lower(text);
    if (is_licence_header(lower) || is_work_note(lower)) return std::nullopt;
    if (text.size() > max_doc_bytes)
        text = std::string(trim_whitespace_end(utf8_prefix(text, max_doc_bytes)));
    return text;
}

namespace {

constexpr int max_doc_siblings = 64;

bool kind_contains(std::string_view kind, std::string_view part) {
    return kind.find(part) != std::string_view::npos;
}

bool is_passed_over(std::string_view kind) {
    return kind_contains(kind, "attribute") || kind_contains(kind, "decorator") ||
           kind_contains(kind, "annotation") || kind_contains(kind, "modifier");
}

}  // namespace

namespace {

std::size_t children_listed(TSNode parent, SiblingIndex& index) {
    const auto [entry, added] = index.list_of.try_emplace(parent.id, index.lists.size());
    if (!added) return entry->second;
    SiblingIndex::Children children{parent, {}, 0};
    if (const std::uint32_t count = ts_node_child_count(parent); count > 0) {
        children.nodes.reserve(count);
        TSTreeCursor cursor = ts_tree_cursor_new(parent);
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            do {
                children.nodes.push_back(ts_tree_cursor_current_node(&cursor));
            } while (ts_tree_cursor_goto_next_sibling(&cursor));
        }
        ts_tree_cursor_delete(&cursor);
    }
    const auto named = std::find_if(children.nodes.begin(), children.nodes.end(), ts_node_is_named);
    children.first_named = static_cast<std::size_t>(named - children.nodes.begin());
    index.lists.push_back(std::move(children));
    return entry->second;
}

constexpr std::size_t not_listed = static_cast<std::size_t>(-1);

struct Located {
    std::size_t list = 0;
    std::size_t position = not_listed;  // not_listed: the parent is known, the node not found among its children
};

// The runtime's parent, for the nodes the descent below cannot place (empty
// nodes, which several children may contain).
std::optional<Located> locate_by_runtime(TSNode node, SiblingIndex& index) {
    const TSNode parent = ts_node_parent(node);
    if (ts_node_is_null(parent)) return std::nullopt;
    const std::size_t list = children_listed(parent, index);
    const std::vector<TSNode>& children = index.lists[list].nodes;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].id == node.id) return Located{list, i};
    return Located{list, not_listed};
}

// Down from the root, each level's children searched by position: children
// are in source order, and those that are not empty do not overlap, so one
// at most contains a node that is not empty either.
std::optional<Located> locate(TSNode node, SiblingIndex& index) {
    const TSNode root = ts_tree_root_node(node.tree);
    if (root.id == node.id) return std::nullopt;
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start == end) return locate_by_runtime(node, index);
    TSNode parent = root;
    while (true) {
        const std::size_t list = children_listed(parent, index);
        const std::vector<TSNode>& children = index.lists[list].nodes;
        auto at = std::upper_bound(children.begin(), children.end(), start, [](std::uint32_t byte, const TSNode& child) {
            return byte < ts_node_start_byte(child);
        });
        std::optional<TSNode> container;
        while (at != children.begin()) {
            --at;
            if (at->id == node.id) return Located{list, static_cast<std::size_t>(at - children.begin())};
            const std::uint32_t child_end = ts_node_end_byte(*at);
            if (child_end < end) break;
            if (!container && ts_node_start_byte(*at) < child_end) container = *at;
        }
        if (!container) return locate_by_runtime(node, index);
        parent = *container;
    }
}

std::optional<std::string> comments_before(const SiblingPlace& place, std::string_view source) {
    const SourceText unchecked{source, false, {}};
    std::vector<std::string_view> nearest_first;
    int examined = 0;
    for (auto sibling = place.before.rbegin(); sibling != place.before.rend() && examined < max_doc_siblings;
         ++sibling, ++examined) {
        const std::string_view kind = ts_node_type(*sibling);
        if (kind_contains(kind, "comment")) {
            // Empty: not valid UTF-8 (passed over), or nothing a cleaned text would keep.
            const std::string_view text = node_text(*sibling, unchecked);
            if (!text.empty()) nearest_first.push_back(text);
        } else if (!is_passed_over(kind)) {
            break;
        }
    }
    if (nearest_first.empty()) return std::nullopt;
    std::reverse(nearest_first.begin(), nearest_first.end());
    return clean_doc_comment(nearest_first);
}

}  // namespace

SiblingPlace sibling_place(TSNode node, SiblingIndex& siblings) {
    const std::optional<Located> at = locate(node, siblings);
    if (!at) return {};
    const SiblingIndex::Children& children = siblings.lists[at->list];
    if (at->position == not_listed) return SiblingPlace{children.parent, {}, false};
    return SiblingPlace{children.parent, std::span<const TSNode>(children.nodes).first(at->position),
                        children.first_named == at->position};
}

std::vector<Cell> build_node_cells(TSNode node, const SharedText& source, std::string_view path,
                                   SiblingIndex& siblings) {
    std::vector<Cell> cells;
    cells.reserve(3);
    const std::string_view text = node_text(node, SourceText{source.view(), false, {}});
    cells.push_back(text_cell(cell_type::CODE, shared_slice(source, text)));
    cells.push_back(json_cell(cell_type::POSITION, node_location_json(node, path)));
    if (auto doc = doc_comment_for_node(node, source, siblings))
        cells.push_back(text_cell(cell_type::DOC, std::move(*doc)));
    return cells;
}

std::string node_location_json(TSNode node, std::string_view path) {
    return location_json(path, ts_node_start_point(node).row, ts_node_end_point(node).row);
}

std::optional<std::string> doc_comment_for_node(TSNode node, std::string_view source, SiblingIndex& siblings) {
    const SiblingPlace place = sibling_place(node, siblings);
    if (auto doc = comments_before(place, source)) return doc;
    if (ts_node_is_null(place.parent)) return std::nullopt;
    if (ts_node_start_byte(place.parent) == ts_node_start_byte(node) || place.first_named)
        return leading_doc_comment(place.parent, source, siblings);
    return std::nullopt;
}

std::optional<std::string> leading_doc_comment(TSNode node, std::string_view source, SiblingIndex& siblings) {
    return comments_before(sibling_place(node, siblings), source);
}

}  // namespace tarnwick
