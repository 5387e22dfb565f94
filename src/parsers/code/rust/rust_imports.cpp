/*
 * Turns one Rust use declaration into import records in two independent ways. rust_use_imports
 * works on the declaration text: it strips "use " and trailing semicolons, then passes only
 * "crate::" and "super::" paths to crate_imports or super_imports, which split off the last
 * segment as a symbol or read a brace group piece by piece. rust_use_paths works on the syntax
 * tree. It keeps an explicit stack of nodes, each tagged with the index of the group prefix it
 * sits under, and turns every leaf into one PathImport made of that prefix plus the leaf's own
 * segments. max_use_path_bytes bounds every prefix and path built this way.
 */
#include "parsers/code/rust/rust_imports.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "parsers/code/frame/frame_syntax.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// Removes every repeated copy of the prefix: "use use x" gives "x" and "crate::crate::a" gives
// "a".
std::string_view strip_leading_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

struct NameAlias {
    std::string_view name;
    std::optional<std::string_view> alias;
};

// "User as U" gives {User, U}; without " as " the piece, unchanged, is the name.
NameAlias split_alias(std::string_view piece) {
    // Only the first " as " splits the piece; 4 is that separator's length. "User as U" gives name
    // "User" and alias "U".
    const std::size_t as = piece.find(" as ");
    if (as == std::string_view::npos) return {piece, std::nullopt};
    return {trim_whitespace(piece.substr(0, as)), trim_whitespace(piece.substr(as + 4))};
}

SymbolImport symbol(std::string_view module, NameAlias name, std::uint32_t level) {
    // The level is passed in by the caller: crate paths use 0, while super_imports builds its own
    // record with level 1.
    return SymbolImport{std::string(module), std::string(name.name),
                        name.alias ? std::optional<std::string>(std::string(*name.alias)) : std::nullopt, level};
}

// The brace group "a::{B, C as D, self}" of a crate path; nested groups are
// not interpreted, their pieces are read as names.
void crate_group_imports(std::string_view rest, std::string_view module_path, std::vector<ImportStmt>& out) {
    // Callers only reach this when rest holds a '{', so brace is never npos. For "a::{B, C as D,
    // self}", the base becomes "a" and the group becomes "B, C as D, self".
    const std::size_t brace = rest.find('{');
    std::string_view base = rest.substr(0, brace);
    while (base.ends_with("::")) base.remove_suffix(2);
    std::string_view group = rest.substr(brace + 1);
    while (group.ends_with('}')) group.remove_suffix(1);
    std::size_t start = 0;
    // The <= lets the loop read the piece after the last comma; an empty piece, as left by a
    // trailing comma, is skipped.
    while (start <= group.size()) {
        const std::size_t comma = std::min(group.find(',', start), group.size());
        const std::string_view piece = trim_whitespace(group.substr(start, comma - start));
        if (!piece.empty() && piece != "self") {
            out.push_back(ImportStmt{std::string(module_path), symbol(base, split_alias(piece), 0)});
        }
        start = comma + 1;
    }
}

void crate_imports(std::string_view rest, std::string_view module_path, std::vector<ImportStmt>& out) {
    if (rest.find('{') != std::string_view::npos) {
        crate_group_imports(rest, module_path, out);
        return;
    }
    // The last "::" separates the module from the symbol. "db::Pool as P" gives module "db", name
    // "Pool" and alias "P".
    const std::size_t last = rest.rfind("::");
    if (last == std::string_view::npos) {
        // "crate::config as cfg" keeps the clause in the path.
        out.push_back(ImportStmt{std::string(module_path), ModuleImport{std::string(rest), std::nullopt}});
        return;
    }
    out.push_back(ImportStmt{std::string(module_path),
                             symbol(rest.substr(0, last), split_alias(rest.substr(last + 2)), 0)});
}

// super::super:: counts as one level: the parent's path is all the linker
// needs to look in.
void super_imports(std::string_view rest, std::string_view module_path, std::vector<ImportStmt>& out) {
    // The leading supers have already been stripped by rust_use_imports, so "super::super::a::B"
    // arrives as "a::B" and gives module "super::a", name "B" and level 1.
    const std::size_t last = rest.rfind("::");
    if (last == std::string_view::npos) {
        out.push_back(ImportStmt{std::string(module_path), ModuleImport{"super::" + std::string(rest), std::nullopt}});
        return;
    }
    out.push_back(ImportStmt{std::string(module_path),
                             SymbolImport{"super::" + std::string(rest.substr(0, last)),
                                          std::string(rest.substr(last + 2)), std::nullopt, 1}});
}

// r#type names the module type.rs.
std::string_view plain_name(std::string_view name) {
    // "r#type" gives "type"; other names are returned unchanged.
    if (name.starts_with("r#")) name.remove_prefix(2);
    return name;
}

// Appends the segments a path node names, left to right: crate::a::B gives
// crate, a, B; a path written from the root (::std::io) begins with an empty
// segment.
void append_path_segments(TSNode path, const SourceText& source, std::vector<std::string_view>& out) {
    // first marks where this call's segments begin, so only they are reversed and a prefix already
    // in out stays in front.
    const std::size_t first = out.size();
    std::optional<TSNode> at = path;
    // The walk goes from the last segment through the path fields toward the first. crate::a::B
    // pushes "B", then "a", then "crate", and the reverse puts them in order. A path field that is
    // missing marks a rooted path with an empty segment.
    while (at && has_kind(*at, "scoped_identifier")) {
        out.push_back(plain_name(field_text(*at, "name", source)));
        at = field_node(*at, "path");
        if (!at) out.emplace_back();
    }
    if (at) out.push_back(plain_name(node_text(*at, source)));
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

// The bytes of the segments joined by "::".
std::size_t joined_size(const std::vector<std::string_view>& segments) {
    // Counts one two-byte separator between each pair of segments: crate, a, B give 7 bytes of
    // names plus 4, which is 11, the length of "crate::a::B".
    std::size_t size = segments.empty() ? 0 : 2 * (segments.size() - 1);
    for (const std::string_view segment : segments) size += segment.size();
    return size;
}

// The segments of one leaf below its group's prefix, and its alias.
struct UseLeaf {
    std::vector<std::string_view> segments;
    std::optional<std::string_view> alias;
};

UseLeaf use_leaf(TSNode node, const std::vector<std::string_view>& prefix, const SourceText& source) {
    // The leaf starts as a copy of its group's prefix, and its own segments are appended after it.
    UseLeaf leaf{prefix, std::nullopt};
    if (has_kind(node, "use_as_clause")) {
        if (const auto path = field_node(node, "path")) append_path_segments(*path, source, leaf.segments);
        if (field_node(node, "alias")) leaf.alias = field_text(node, "alias", source);
    } else if (has_kind(node, "use_wildcard")) {
        if (const auto path = first_named_child(node)) append_path_segments(*path, source, leaf.segments);
        // A wildcard keeps its path and ends with a "*" segment, so a::* under prefix x gives x,
        // a, *.
        leaf.segments.emplace_back("*");
    } else {
        append_path_segments(node, source, leaf.segments);
    }
    // a::{self} names the module a.
    if (leaf.segments.size() > 1 && leaf.segments.back() == "self") leaf.segments.pop_back();
    return leaf;
}

// Comments can appear among the children of a use list, and they are skipped before any other
// test.
bool is_comment(TSNode node) { return has_any_kind(node, {"line_comment", "block_comment"}); }

}  // namespace

std::vector<ImportStmt> rust_use_paths(TSNode use_declaration, const SourceText& source,
                                       std::string_view module_path) {
    std::vector<ImportStmt> out;
    const auto argument = field_node(use_declaration, "argument");
    if (!argument) return out;
    // The prefixes of the groups met so far; a node on the stack names the
    // one it stands under.
    std::vector<std::vector<std::string_view>> prefixes(1);
    std::vector<ScopedNode> stack{ScopedNode{*argument, 0}};
    while (!stack.empty()) {
        const ScopedNode at = stack.back();
        stack.pop_back();
        if (is_comment(at.node)) continue;
        if (has_kind(at.node, "use_list")) {
            push_children_in_source_order(at.node, at.scope, stack);
            continue;
        }
        if (has_kind(at.node, "scoped_use_list")) {
            // Copies the parent's prefix before extending it, because sibling groups under the
            // same parent must not see each other's segments.
            std::vector<std::string_view> prefix = prefixes[at.scope];
            if (const auto path = field_node(at.node, "path")) {
                append_path_segments(*path, source, prefix);
            } else {
                prefix.emplace_back();  // ::{a, b}
            }
            const auto list = field_node(at.node, "list");
            // A group whose prefix is too long is dropped as a whole, so its leaves are never
            // visited and no longer prefix is stored.
            if (!list || joined_size(prefix) > max_use_path_bytes) continue;
            prefixes.push_back(std::move(prefix));
            push_children_in_source_order(*list, prefixes.size() - 1, stack);
            continue;
        }
        const UseLeaf leaf = use_leaf(at.node, prefixes[at.scope], source);
        // A leaf with no segments, or one longer than the limit, gives no record.
        if (leaf.segments.empty() || joined_size(leaf.segments) > max_use_path_bytes) continue;
        out.push_back(ImportStmt{std::string(module_path),
                                 PathImport{join_with_path_sep(leaf.segments),
                                            leaf.alias ? std::optional<std::string>(*leaf.alias) : std::nullopt}});
    }
    return out;
}

std::vector<ImportStmt> rust_use_imports(std::string_view use_text, std::string_view module_path) {
    std::string_view text = strip_leading_repeated(use_text, "use ");
    while (text.ends_with(';')) text.remove_suffix(1);
    text = trim_whitespace(text);

    std::vector<ImportStmt> out;
    // Both accepted prefixes, "crate::" and "super::", are seven bytes long, so any shorter text
    // cannot give a record.
    if (text.size() < 7) return out;
    if (text.starts_with("crate::")) {
        // "use crate::db::Pool;" arrives here as "db::Pool"; any other path, such as "std::io" or
        // "self::x", falls through and gives nothing.
        crate_imports(strip_leading_repeated(text, "crate::"), module_path, out);
    } else if (text.starts_with("super::")) {
        super_imports(strip_leading_repeated(text, "super::"), module_path, out);
    }
    return out;
}

}  // namespace tarnwick
