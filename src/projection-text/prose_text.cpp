/*
 * Writes the plain rendering of a merged graph. It visits each graph in order and each node in its
 * stored order. Each node gets a head line (the kind name or "NODE", the escaped qualified name
 * and a 1-based range), then up to three lines of its first text DOC cell or else its first text
 * CODE cell, then a blank line. prose_size_bound walks the same nodes with the same helpers, so
 * the buffer is reserved once.
 */
#include "projection-text/prose_text.h"

#include <array>

#include "model/position.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::size_t body_line_limit = 3;
constexpr std::string_view body_indent = "    ";

// Returns the first cell that has the given kind and whose payload passes the predicate, or
// nullptr when none does.
const Cell* first_cell(const Node& node, CellType kind, auto payload_matches) {
    for (const Cell& cell : node.cells) {
        if (cell.kind == kind && payload_matches(cell.payload)) return &cell;
    }
    return nullptr;
}

bool is_json(const CellPayload& payload) { return std::holds_alternative<JsonPayload>(payload); }
bool is_text(const CellPayload& payload) { return std::holds_alternative<TextPayload>(payload); }

// Ten places hold the largest uint32 (4294967295); digits are collected lowest first and then
// written in reverse.
void append_decimal(std::string& out, std::uint32_t value) {
    std::array<char, 10> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

// " [file:start-end]" with 1-based lines.
void append_location(std::string& out, const Node& node) {
    const auto position = node_position(node.cells);
    if (!position) return;
    out += " [";
    append_escaped_controls(out, position->file);
    out += ':';
    // Stored rows are 0-based, so rows 0 and 4 print as "1-5". Both ends are always printed, so a
    // one-line node shows as "3-3".
    append_decimal(out, position->start_line + 1u);
    out += '-';
    append_decimal(out, position->end_line + 1u);
    out += ']';
}

const SharedText* body_text(const Node& node) {
    // Documentation is preferred over code, and cells whose payload is not text are passed over in
    // both searches.
    const Cell* cell = first_cell(node, cell_type::DOC, is_text);
    if (!cell) cell = first_cell(node, cell_type::CODE, is_text);
    return cell ? &std::get<TextPayload>(cell->payload).text : nullptr;
}

// The first body lines, each without its trailing white space.
void append_body_lines(std::string& out, std::string_view body) {
    // Stops after three lines or when next_line finds no more, whichever comes first.
    for (std::size_t shown = 0; shown < body_line_limit; ++shown) {
        const auto line = next_line(body);
        if (!line) break;
        out += body_indent;
        out += trim_whitespace_end(*line);
        out += '\n';
    }
}

// Bytes of the body up to the end of its last shown line.
std::size_t shown_body_bytes(std::string_view body) {
    std::string_view rest = body;
    std::size_t shown = 0;
    while (shown < body_line_limit && next_line(rest)) ++shown;
    return body.size() - rest.size();
}

std::size_t prose_size_bound(const MergedGraph& graph) {
    std::size_t size = 0;
    for (const RepoGraph& g : graph.graphs) {
        for (const Node& node : g.nodes) {
            // A fixed 64 bytes per node covers the parts not measured here: the kind name, spaces,
            // brackets, line numbers and newlines.
            size += 64;
            if (const auto qname = g.nav.qnames.find(node.id); qname != g.nav.qnames.end()) {
                size += qname->second.size();
            }
            if (const Cell* cell = first_cell(node, cell_type::POSITION, is_json)) {
                size += std::get<JsonPayload>(cell->payload).json.size();
            }
            if (const SharedText* body = body_text(node)) {
                // Each shown line also gets the four-space indent and a newline: at most 3 × (4 +
                // 1) = 15 extra bytes.
                size += shown_body_bytes(*body) + body_line_limit * (body_indent.size() + 1);
            }
        }
    }
    return size;
}

}  // namespace

std::string render_prose(const MergedGraph& graph) {
    std::string out;
    out.reserve(prose_size_bound(graph));
    for (const RepoGraph& g : graph.graphs) {
        for (const Node& node : g.nodes) {
            const auto kind = g.nav.kinds.find(node.id);
            // A node missing from the kinds map is headed "NODE"; one without a qualified name has
            // nothing between the space and the location.
            out += kind == g.nav.kinds.end() ? std::string_view("NODE") : node_kind_name(kind->second);
            out += ' ';
            if (const auto qname = g.nav.qnames.find(node.id); qname != g.nav.qnames.end()) {
                append_escaped_controls(out, qname->second);
            }
            append_location(out, node);
            out += '\n';
            if (const SharedText* body = body_text(node)) append_body_lines(out, *body);
            // A blank line separates each node from the next.
            out += '\n';
        }
    }
    return out;
}

}  // namespace tarnwick
