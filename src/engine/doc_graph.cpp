#include "engine/doc_graph.h"

#include <array>
#include <unordered_map>
#include <utility>

#include "parsers/code/node_builders.h"
#include "text/markdown_blocks.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 8> admitted_root_names{
    "README.md",       "CLAUDE.md",       "AGENTS.md",       "CHANGELOG.md",
    "CODE_RULES.md",   "ARCHITECTURE.md", "CONTRIBUTING.md", "CODE_OF_CONDUCT.md",
};

// The section name a heading line starts, or nothing for an ordinary line;
// an empty text for a heading whose title gives no slug.
std::optional<std::string> heading_name(std::string_view line) {
    const std::string_view t = trim_whitespace_start(line);
    if (!t.starts_with("# ") && !t.starts_with("## ")) return std::nullopt;
    const std::size_t hashes = t.find_first_not_of('#');
    return heading_slug(trim_whitespace(t.substr(hashes)));
}

struct SectionBuilder {
    std::vector<DocSection> sections;
    std::uint32_t unnamed = 0;

    void finish(const std::string& name, const std::vector<std::string_view>& lines,
                std::uint32_t start, std::uint32_t end) {
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) joined += '\n';
            joined += lines[i];
        }
        std::string excerpt = doc_excerpt(joined);
        if (excerpt.empty()) return;
        std::string section_name = name;
        if (section_name.empty()) {
            section_name = unnamed == 0 ? "overview" : "section-" + std::to_string(unnamed);
            ++unnamed;
        }
        sections.push_back(DocSection{std::move(section_name), std::move(excerpt), start, end});
    }
};

Cell section_position_cell(std::string_view rel_path, const DocSection& section) {
    return json_cell(cell_type::POSITION, location_json(rel_path, section.start_line, section.end_line));
}

Cell section_origin_cell(const DocProvenance& provenance) {
    if (provenance.kind == DocKind::File) {
        return json_cell(cell_type::ORIGIN, "{\"provenance\":\"documentation\"}");
    }
    std::string json = "{\"provenance\":\"documentation\",\"source\":\"";
    json += doc_source_name(provenance.kind);
    json += "\",\"url\":\"";
    append_json_escaped(json, provenance.url.value_or(""));
    json += "\"}";
    return json_cell(cell_type::ORIGIN, std::move(json));
}

Cell space_origin_cell(std::string_view source, std::string_view container) {
    std::string json = "{\"provenance\":\"documentation\",\"source\":\"";
    json += source;
    json += "\",\"container\":\"";
    append_json_escaped(json, container);
    json += "\"}";
    return json_cell(cell_type::ORIGIN, std::move(json));
}

struct DocGraphBuilder {
    RepoId repo;
    RepoGraph graph;
    std::unordered_map<std::string, NodeId> spaces;  // by qualified name

    NodeId space_for(std::string_view source, const std::string& container) {
        std::string qname = "docspace::" + std::string(source) + "::" + container;
        if (const auto found = spaces.find(qname); found != spaces.end()) return found->second;
        const NodeId id = code_node_id(repo, node_kind::DOC_SPACE, qname);
        graph.nodes.push_back(Node{id, repo, Confidence::Strong, {space_origin_cell(source, container)}});
        add_node(graph.nav, id, container, qname, node_kind::DOC_SPACE, std::nullopt);
        spaces.emplace(std::move(qname), id);
        return id;
    }

    void add_record(const DocRecord& record) {
        if (!is_admitted_doc(record)) return;
        const DocProvenance& provenance = record.provenance;
        std::optional<NodeId> space;
        if (provenance.container) {
            space = space_for(doc_source_name(provenance.kind), *provenance.container);
        }
        const std::string page = doc_page_name(record.rel_path);
        const std::string prefix = provenance.container
                                       ? "docs::" + *provenance.container + "::" + page + "::"
                                       : "docs::" + page + "::";
        for (DocSection& section : doc_sections(record.text)) {
            const std::string qname = prefix + section.name;
            const NodeId id = code_node_id(repo, node_kind::DOC_SECTION, qname);
            std::vector<Cell> cells;
            cells.push_back(text_cell(cell_type::CODE, std::move(section.excerpt)));
            cells.push_back(section_position_cell(record.rel_path, section));
            cells.push_back(section_origin_cell(provenance));
            graph.nodes.push_back(Node{id, repo, Confidence::Strong, std::move(cells)});
            add_node(graph.nav, id, section.name, qname, node_kind::DOC_SECTION, space);
            if (space) {
                graph.edges.push_back(Edge{*space, id, edge_category::CONTAINS, Confidence::Strong});
            }
        }
    }
};

}  // namespace

std::string doc_excerpt(std::string_view text) {
    const std::string_view trimmed = trim_whitespace(text);
    if (trimmed.size() <= max_doc_excerpt_bytes) return std::string(trimmed);
    const std::string_view head = utf8_prefix(trimmed, max_doc_excerpt_bytes);
    const std::size_t stop = head.rfind(". ");
    if (stop != std::string_view::npos) {
        return std::string(trim_whitespace_end(head.substr(0, stop + 1)));
    }
    return std::string(trim_whitespace_end(head));
}

std::string heading_slug(std::string_view title) {
    // Byte by byte: every byte of a multi-byte character is a separator, and
    // a run of separators gives one '-', so the result is the same as going
    // character by character.
    std::string slug;
    for (const char c : title) {
        if (is_ascii_alnum(c)) {
            slug += ascii_lower(c);
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;  // never begins with '-': one is only added after a letter or digit
}

std::vector<DocSection> doc_sections(std::string_view text) {
    SectionBuilder builder;
    const std::vector<std::string_view> lines = split_lines(text);
    std::string name;
    std::vector<std::string_view> current;
    std::uint32_t start = 0;
    // A line of a code block (a shell comment, a Python one) or of an HTML
    // block (a comment, a <pre>) is never a heading: the section before the
    // block runs through it.
    MarkdownBlockReader blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool text = read_markdown_line(blocks, lines[i]) == MarkdownLine::text;
        if (auto heading = text ? heading_name(lines[i]) : std::nullopt) {
            builder.finish(name, current, start, static_cast<std::uint32_t>(i));
            name = std::move(*heading);
            current.clear();
            start = static_cast<std::uint32_t>(i);
        }
        current.push_back(lines[i]);
    }
    builder.finish(name, current, start, static_cast<std::uint32_t>(lines.size()));
    return std::move(builder.sections);
}

std::string doc_page_name(std::string_view rel_path) {
    // The last component that is neither empty nor ".": "a/b/" names b.
    std::string_view last;
    std::string_view rest = rel_path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!part.empty() && part != ".") last = part;
    }
    if (last.empty() || last == "..") return "doc";
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(last);
    return std::string(last.substr(0, dot));
}

bool is_admitted_doc(const DocRecord& record) {
    if (record.provenance.kind != DocKind::File) return true;
    const std::string lower = ascii_lower(record.rel_path);
    if (lower.find("license") != std::string::npos) return false;
    for (const std::string_view name : admitted_root_names) {
        if (record.rel_path == name) return true;
    }
    return record.rel_path.starts_with("docs/") || record.rel_path.starts_with(".ai/");
}

std::optional<RepoGraph> docs_graph(const std::vector<DocRecord>& records, RepoId repo) {
    DocGraphBuilder builder{repo, {}, {}};
    builder.graph.nav = code_nav_new();
    builder.graph.repo = repo;
    for (const DocRecord& record : records) builder.add_record(record);
    if (builder.graph.nodes.empty()) return std::nullopt;
    return std::move(builder.graph);
}

std::optional<RepoGraph> build_documentation_graph(std::vector<MarkdownFile> markdown,
                                                  const OpenDirectory& root, RepoId repo) {
    std::vector<DocRecord> records = markdown_doc_records(std::move(markdown));
    std::vector<DocRecord> snapshot = read_docs_snapshot(root);
    records.insert(records.end(), std::make_move_iterator(snapshot.begin()),
                   std::make_move_iterator(snapshot.end()));
    return docs_graph(records, repo);
}

}  // namespace tarnwick
