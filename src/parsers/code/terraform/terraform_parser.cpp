/*
 * Turns one Terraform (HCL) file into nodes, edges and imports. parse_terraform starts the parse
 * and indexes every resource block of the file before it visits a single block, so a reference can
 * name a resource declared further down. It then hands each top-level block to
 * handle_terraform_block. That function takes the node kind and edge category from the block type
 * (block_shape), names the node (block_name) and qualifies the name with the module path. Module
 * blocks also add an import of their source, and resource blocks add edges to the resources of
 * this file that they reference through the index.
 */
#include "parsers/code/terraform/terraform_parser.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// Resource names ("aws_s3_bucket.logs") of this file to their node ids.
using ResourceIndex = std::unordered_map<std::string, NodeId>;

// Joins the type and name with a dot, so ("aws_vpc", "main") gives "aws_vpc.main".
// collect_resource_refs builds its names the same way, which is what lets a reference find its
// resource in the index.
std::string resource_name(std::string_view type, std::string_view name) {
    std::string out;
    out.reserve(type.size() + 1 + name.size());
    out.append(type).append(".").append(name);
    return out;
}

// With module_path "infra::net", "aws_vpc.main" gives "infra::net::aws_vpc.main". The indexing and
// the block handler both qualify names through this function, so they compute the same node id for
// the same resource.
std::string qualified(std::string_view module_path, std::string_view name) {
    std::string out(module_path);
    out.append("::").append(name);
    return out;
}

// CODE and POSITION, as every language writes them; never DOC.
std::vector<Cell> terraform_node_cells(TSNode node, const ParseInput& input) {
    // The CODE cell is a slice of the shared source text, not a copy of it.
    return {Cell{cell_type::CODE, TextPayload{shared_slice(input.source.shared, node_text(node, input.source))}},
            Cell{cell_type::POSITION, JsonPayload{node_location_json(node, input.rel_path)}}};
}

// The blocks of the file in source order: those at the root and those of a
// top-level body. Blocks nested in a block's body are not among them.
std::vector<TSNode> top_level_blocks(TSNode root) {
    std::vector<TSNode> blocks;
    for (const TSNode child : named_children(root)) {
        if (has_kind(child, "block")) {
            blocks.push_back(child);
        } else if (has_kind(child, "body")) {
            for (const TSNode inner : named_children(child))
                if (has_kind(inner, "block")) blocks.push_back(inner);
        }
    }
    return blocks;
}

// Every resource block reachable through bodies, so that a reference may name
// a resource declared further down. Bodies are expanded on an explicit stack.
void index_terraform_resources(TSNode root, const ParseInput& input, ResourceIndex& index) {
    // Returning true lets the walk enter a node's children, and only the root and bodies are
    // entered. A block is never entered, so a resource nested inside another block's body is not
    // indexed.
    walk_named_in_order(root, [&](TSNode node) {
        if (ts_node_eq(node, root) || has_kind(node, "body")) return true;
        if (!has_kind(node, "block")) return false;
        const auto labels = terraform_block_labels(node, input.source);
        // A resource needs both its type and its name labels; one with fewer labels is skipped.
        // The id is computed exactly as handle_terraform_block computes it, so edges drawn from
        // the index land on the node that block adds. A repeated name gives the same id, so
        // overwriting it changes nothing.
        if (labels.size() >= 3 && labels[0] == "resource") {
            std::string name = resource_name(labels[1], labels[2]);
            const NodeId id = code_node_id(input.repo, node_kind::INFRA_RESOURCE, qualified(input.module_path, name));
            index[std::move(name)] = id;
        }
        return false;
    });
}

// The "source" attribute of a module block, without its quotes.
std::optional<std::string_view> module_source(TSNode block, const SourceText& source) {
    // Only the first "source" attribute met is used. For example, source = "./modules/vpc" yields
    // ./modules/vpc.
    for (const TSNode body : named_children(block)) {
        if (!has_kind(body, "body")) continue;
        for (const TSNode attribute : named_children(body)) {
            if (!has_kind(attribute, "attribute")) continue;
            const std::vector<TSNode> parts = named_children(attribute);
            if (parts.empty() || node_text(parts[0], source) != "source") continue;
            // An attribute that has a name but no value yields an empty path rather than none, so
            // the caller still records an import for it.
            if (parts.size() < 2) return std::string_view{};
            std::string_view path = node_text(parts[1], source);
            path = trim_char(path, '"');
            return path;
        }
    }
    return std::nullopt;
}

// Every attribute of the resource's body is scanned. An attribute named depends_on gives
// DEPENDS_ON edges and any other attribute gives INFRA_REFERENCES edges. References to the
// resource itself are skipped, and so are names absent from the index, such as resources of other
// files. `used` allows at most one edge per (target, category) pair, so a target named both in
// depends_on and in another attribute gets two edges. The refs buffer is reused for each
// attribute.
void add_resource_edges(TSNode block, NodeId resource, std::string_view own_name, const ResourceIndex& index,
                        const SourceText& source, FileParse& parse) {
    std::set<std::pair<NodeId, EdgeCategory>> used;
    std::vector<std::string> refs;
    for (const TSNode body : named_children(block)) {
        if (!has_kind(body, "body")) continue;
        for (const TSNode attribute : named_children(body)) {
            if (!has_kind(attribute, "attribute")) continue;
            const std::vector<TSNode> parts = named_children(attribute);
            if (parts.size() < 2) continue;
            const EdgeCategory category = node_text(parts[0], source) == "depends_on"
                                              ? edge_category::DEPENDS_ON
                                              : edge_category::INFRA_REFERENCES;
            refs.clear();
            collect_resource_refs(parts[1], source, refs);
            for (const std::string& ref : refs) {
                if (ref == own_name) continue;
                const auto target = index.find(ref);
                if (target == index.end()) continue;
                if (!used.emplace(target->second, category).second) continue;
                parse.edges.push_back(Edge{resource, target->second, category, Confidence::Strong});
            }
        }
    }
}

// How one recognised block type becomes a node: its node kind, the category of the edge from the
// file's module, and how many labels its name needs.
struct BlockShape {
    NodeKind kind;
    EdgeCategory category;
    std::size_t labels;  // labels after the block type that the name needs
};

// Block types other than these five produce no node.
std::optional<BlockShape> block_shape(std::string_view type) {
    if (type == "module") return BlockShape{node_kind::PACKAGE, edge_category::CONTAINS, 1};
    if (type == "output" || type == "variable") return BlockShape{node_kind::FUNCTION, edge_category::DEFINES, 1};
    if (type == "resource") return BlockShape{node_kind::INFRA_RESOURCE, edge_category::DEFINES, 2};
    if (type == "data") return BlockShape{node_kind::STRUCT, edge_category::DEFINES, 2};
    return std::nullopt;
}

// Expects labels[0] to be the block type and enough labels to follow it, which the caller checks
// first. For example, variable "region" gives "var.region", data "aws_ami" "ubuntu" gives
// "data.aws_ami.ubuntu", and module "vpc" gives "vpc". The final branch is reached only for
// "data".
std::string block_name(std::string_view type, const std::vector<std::string_view>& labels) {
    if (type == "module") return std::string(labels[1]);
    if (type == "output") return "output." + std::string(labels[1]);
    if (type == "variable") return "var." + std::string(labels[1]);
    if (type == "resource") return resource_name(labels[1], labels[2]);
    return "data." + resource_name(labels[1], labels[2]);
}

void handle_terraform_block(TSNode block, const ParseInput& input, const Scope& module, const ResourceIndex& index,
                            FileParse& parse) {
    const std::vector<std::string_view> labels = terraform_block_labels(block, input.source);
    if (labels.empty()) return;
    const auto shape = block_shape(labels[0]);
    // A block with an unknown type or too few labels adds nothing: no node, no edge and no import.
    if (!shape || labels.size() < shape->labels + 1) return;
    const std::string name = block_name(labels[0], labels);
    std::string qname = qualified(input.module_path, name);
    const NodeId id = code_node_id(input.repo, shape->kind, qname);
    parse.nodes.push_back(Node{id, input.repo, Confidence::Strong, terraform_node_cells(block, input)});
    parse.edges.push_back(Edge{module.id, id, shape->category, Confidence::Strong});
    add_node(parse.nav, id, name, std::move(qname), shape->kind, module.id);
    // The import is recorded against the file's MODULE qname, not against the module block's own
    // node.
    if (labels[0] == "module") {
        if (const auto path = module_source(block, input.source))
            parse.imports.push_back(ImportStmt{module.qname, ModuleImport{std::string(*path), std::nullopt}});
    } else if (labels[0] == "resource") {
        add_resource_edges(block, id, name, index, input.source, parse);
    }
}

}  // namespace

// The block type is itself an identifier, so it always arrives as labels[0].
std::vector<std::string_view> terraform_block_labels(TSNode block, const SourceText& source) {
    std::vector<std::string_view> labels;
    for (const TSNode child : named_children(block)) {
        if (has_kind(child, "identifier")) {
            labels.push_back(node_text(child, source));
        } else if (has_kind(child, "string_lit")) {
            if (const auto literal = first_named_child_of_kind(child, "template_literal"))
                labels.push_back(node_text(*literal, source));
        }
    }
    return labels;
}

// The callback always returns true, so every named node is visited, including expressions nested
// inside others. An expression counts when its first two named children are a variable_expr and a
// get_attr; the reference is the variable text joined to the first child of that get_attr. If
// either part is empty, nothing is appended. The cursor and the children vector are reused across
// nodes.
void collect_resource_refs(TSNode node, const SourceText& source, std::vector<std::string>& out) {
    ChildCursor cursor(node);
    std::vector<TSNode> children;
    walk_named_in_order(node, [&](TSNode current) {
        if (!has_kind(current, "expression")) return true;
        children.clear();
        append_named_children(cursor, current, children);
        if (children.size() < 2 || !has_kind(children[0], "variable_expr") || !has_kind(children[1], "get_attr"))
            return true;
        const std::string_view variable = trim_whitespace(node_text(children[0], source));
        const auto attribute = first_named_child(children[1]);
        const std::string_view name = attribute ? node_text(*attribute, source) : std::string_view{};
        if (!variable.empty() && !name.empty()) out.push_back(resource_name(variable, name));
        return true;
    });
}

// `siblings` is local and `input` keeps a pointer to it, so both must stay within this call. If
// start_parse fails, its error is returned unchanged.
Result<FileParse, ParseError> parse_terraform(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_hcl(), input);
    if (!started) return fail(std::move(started).error());
    FileParse& parse = started->parse;
    ResourceIndex index;
    index_terraform_resources(started->root, input, index);
    for (const TSNode block : top_level_blocks(started->root))
        handle_terraform_block(block, input, started->module, index, parse);
    return std::move(parse);
}

}  // namespace tarnwick
