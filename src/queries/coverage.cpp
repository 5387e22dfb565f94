/*
 * Finds the languages a merged graph holds by taking the file extension from each node's POSITION
 * cells and asking the caller's extension lookup, then counts every edge, in repository graphs and
 * cross edges alike, by category name. Each caveat row whose language is "*" or present becomes a
 * note with the row's texts and the edge count for its category, or 0 when the graph has none.
 * Notes keep the table's row order.
 */
#include "queries/coverage.h"

#include <map>

#include "model/position.h"

namespace tarnwick {
namespace {

struct CaveatRow {
    std::string_view language, edge_category, note, verify;
};

// A row's edge_category must equal the text edge_category_name gives for that category, or its
// count is always 0; "*" rows apply whatever languages are present.
constexpr CaveatRow caveat_rows[] = {
    {"*", "CALLS", "calls through reflection, dynamic dispatch, or higher-order indirection are not resolved",
     "grep the callee name"},
    {"*", "HTTP_CALLS", "URLs built dynamically (string concat / variables / base-url config) may not pair to a route",
     "grep the path literal or base URL"},
    {"python", "HTTP_CALLS", "requests / httpx / aiohttp clients are extracted; urllib / http.client are not",
     "grep urllib / http.client"},
    {"python", "HANDLED_BY",
     "Flask typed route converters (e.g. <int:id>) may not normalize to the client's path param",
     "check the @app.route decorator vs the caller path"},
    {"typescript", "HTTP_CALLS",
     "fetch/axios at component or hook scope are extracted; calls hidden behind custom wrappers may be missed",
     "grep fetch / axios / the wrapper name"},
    {"dart", "HTTP_CALLS", "dio / http client verbs are extracted; other HTTP libraries are not",
     "grep the HTTP client class name"},
};

std::set<std::string_view> languages_present(const MergedGraph& graph, CaveatLanguageOf language_of_extension) {
    std::set<std::string_view> present;
    for (const RepoGraph& g : graph.graphs)
        for (const Node& n : g.nodes)
            for (const Cell& cell : n.cells) {
                if (cell.kind != cell_type::POSITION) continue;
                const SharedText* text = payload_text(cell.payload);
                if (!text) continue;
                const auto members = read_position_members(*text);
                // Cells whose text does not read as a position, or that name no file, add no
                // language.
                if (!members || !members->file) continue;
                const std::string& file = *members->file;
                // The extension is the text after the last dot of the whole path: "src/app.py"
                // gives "py"; a path with no dot passes in whole.
                const auto dot = file.rfind('.');
                const std::string_view ext =
                    dot == std::string::npos ? std::string_view(file) : std::string_view(file).substr(dot + 1);
                if (auto language = language_of_extension(ext)) present.insert(*language);
            }
    return present;
}

}  // namespace

bool language_matches(std::string_view row_language, const std::set<std::string_view>& present) {
    return row_language == "*" || present.contains(row_language);
}

std::vector<CoverageNote> coverage(const MergedGraph& graph, CaveatLanguageOf language_of_extension) {
    const std::set<std::string_view> present = languages_present(graph, language_of_extension);
    std::map<std::string_view, std::uint64_t> counts;
    // Counts are keyed by name, so the lookup below can use the row's text directly.
    auto count = [&](const Edge& e) { ++counts[edge_category_name(e.category)]; };
    for (const RepoGraph& g : graph.graphs)
        for (const Edge& e : g.edges) count(e);
    for (const Edge& e : graph.cross_edges) count(e);
    std::vector<CoverageNote> notes;
    for (const CaveatRow& row : caveat_rows) {
        if (!language_matches(row.language, present)) continue;
        // Example: a graph with 12 HTTP_CALLS edges and no HANDLED_BY edges gives the HTTP_CALLS
        // rows a count of 12 and the python HANDLED_BY row 0.
        const auto it = counts.find(row.edge_category);
        notes.push_back({row.language, row.edge_category, row.note, row.verify,
                         it == counts.end() ? 0 : it->second});
    }
    return notes;
}

}  // namespace tarnwick
