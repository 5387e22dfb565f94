// The cells every parser gives a definition (class, function, method, struct,
// ...): its source text (CODE), its location (POSITION) and, when one stands
// directly above it, its documentation comment (DOC); and the node text every
// parser reads names and literals with.
//
// Location JSON, the POSITION payload read back by queries, renderings and
// the binding: {"file":"<path>","start_line":N,"end_line":M} with the path
// JSON-escaped and the rows 0-based as tree-sitter reports them (the first
// line of a file is 0; readers add 1 when showing lines to people).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/position.h"  // location_json, the writer behind node_location_json
#include "model/records.h"

#include <tree_sitter/api.h>

namespace tarnwick {

// The text a tree was parsed from. When the whole text is valid UTF-8 every
// node slice is too (nodes start and end on character boundaries), so the
// per-node check is only made for files holding invalid bytes (or whose
// validity was not checked: valid_utf8 false).
struct SourceText {
    std::string_view bytes;
    bool valid_utf8 = true;
    SharedText shared;  // the same bytes: CODE cells are slices of it
};

// Wraps a file text, checking once whether it is valid UTF-8.
SourceText source_text(const SharedText& text);

// The node's slice of the text; empty when the node lies outside the text or
// the slice is not valid UTF-8.
std::string_view node_text(TSNode node, const SourceText& source);

// Cleans the comments that stand above a definition, given in source order
// (farthest first), into one documentation text: comment markers (///, //!,
// //, /**, /*, */, *, "# ") and closing "*/" are removed from each line,
// empty lines dropped, the rest joined with single blanks and capped at 500
// bytes (cut at a character boundary). Licence headers (copyright, SPDX, ...)
// and work notes (text starting with todo, fixme, xxx or hack, any case) give
// nothing, as does a text that cleans to nothing.
std::optional<std::string> clean_doc_comment(std::span<const std::string_view> comments);

// The visible children of the syntax nodes one parse has looked into, each
// parent listed once, so that a node's parent and the siblings before it are
// found by a search in those lists. The runtime's own parent and sibling
// calls walk from the first child up to the node each time: asked for every
// definition under one flat parent (a broken file whose root is one error
// node), they cost the square of its children. One index serves one tree;
// it holds nodes of that tree and is used only while the tree lives.
struct SiblingIndex {
    struct Children {
        TSNode parent{};
        std::vector<TSNode> nodes;     // visible children, in source order
        std::size_t first_named = 0;   // position of the first named one (nodes.size() when none)
    };
    std::vector<Children> lists;
    std::unordered_map<const void*, std::size_t> list_of;  // parent's node id -> its entry in lists
};

// CODE (the node's text; empty when not valid UTF-8), POSITION
// (node_location_json) and, when there is one, DOC (doc_comment_for_node).
// `source` is the text the tree was parsed from; `path` the file's
// repository-relative path; `siblings` the parse's index of that tree. The
// caller decides kind, name, confidence and parent.
std::vector<Cell> build_node_cells(TSNode node, const SharedText& source, std::string_view path,
                                   SiblingIndex& siblings);

// location_json over the node's start and end rows.
std::string node_location_json(TSNode node, std::string_view path);

// The documentation comment above the node or, failing that, above its
// parent when the parent starts at the same byte or has the node as its first
// named child (a definition inside an export statement). One level only.
std::optional<std::string> doc_comment_for_node(TSNode node, std::string_view source, SiblingIndex& siblings);

// The comments directly above the node among its previous siblings (at most
// 64 examined), passing over attributes, decorators, annotations and
// modifiers and stopping at anything else, cleaned by clean_doc_comment.
std::optional<std::string> leading_doc_comment(TSNode node, std::string_view source, SiblingIndex& siblings);

// The node's siblings before it (its parent's visible children up to it,
// nearest last) and its parent (null for the root), as the runtime's parent
// and previous-sibling calls give them.
struct SiblingPlace {
    TSNode parent{};
    std::span<const TSNode> before;
    bool first_named = false;  // the node is its parent's first named child
};
SiblingPlace sibling_place(TSNode node, SiblingIndex& siblings);

}  // namespace tarnwick
