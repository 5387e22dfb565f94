#include "extractors/websocket.h"

#include <array>
#include <utility>

#include "extractors/extractor_output.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::size_t max_target_bytes = 256;

// A pattern and the name a finding gets when no quoted target follows it:
// frameworks whose servers are named elsewhere (gateways, channels, cables)
// fall back to "default", everything else to "ws". `accepts`, when set, says
// which occurrences count.
struct WsRow {
    std::string_view pattern;
    std::string_view fallback;
    bool (*accepts)(std::string_view text, std::size_t at) = nullptr;
};

// "io(" is the socket library's own client call: bare, or on the library's
// object ("socket.io("), never a method of another receiver
// ("Parser.io(data)").
bool is_socket_io_call(std::string_view text, std::size_t at) {
    if (byte_before(text, at) != '.') return true;
    return identifier_run_back(text, at - 1) == "socket";
}

constexpr std::array<WsRow, 12> handler_rows{{
    {"ws.on(\"connection\"", "ws"},
    {"ws.on('connection'", "ws"},
    {"@WebSocketGateway", "default"},
    {"WebSocketServer", "ws"},
    {"websocket.Upgrader", "ws"},
    {"gorilla/websocket", "ws"},
    {"channel \"", "ws"},
    {"channel '", "ws"},
    {"socket \"", "ws"},
    {"Phoenix.Channel", "default"},
    {"ActionCable", "default"},
    {"ws.handleUpgrade", "ws"},
}};

constexpr std::array<WsRow, 8> client_rows{{
    {"new WebSocket(", "ws"},
    {"useWebSocket(", "ws"},
    {"io(", "ws", is_socket_io_call},
    {"io.connect(", "ws"},
    {"socket.io-client", "ws"},
    {"ws.connect(", "ws"},
    {"WebSocketSubject(", "ws"},
    {"connectWebSocket(", "ws"},
}};

// Whether the quote at `at` closes a literal of the file's language: the
// literal the pattern stands in (`add_tags("ActionCable")`), so nothing opens
// there. A quote inside a literal that does not close it opens one of the
// code the literal holds (a page's script in a template string).
bool closes_literal(const SourceLayout& layout, std::size_t at) {
    SpanCursor literals{layout.literals};
    const auto literal = span_holding(literals, at);
    return literal && literal->end == at + 1;
}

// Each row's first occurrence (that the row accepts) names at most one
// node: the target in the literal that opens right after it (not across the
// closing quote of the literal the pattern stands in), or the row's
// fallback. Nodes follow the table order.
template <std::size_t N>
ExtractorOutput extract_ws(std::string_view text, std::string_view language, const std::array<WsRow, N>& rows,
                           const PatternSet& patterns, NodeKind kind, std::string_view prefix, NodeId module_id,
                           RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const std::vector<std::size_t> firsts = first_occurrences(patterns, text);
    // The literals are looked for only once some target is read.
    std::optional<SourceLayout> layout;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!occurs(firsts, row)) continue;
        const WsRow& ws = rows[row];
        const std::size_t at = ws.accepts == nullptr
                                   ? firsts[row]
                                   : first_accepted_occurrence(patterns, row, text, firsts[row],
                                                               [&](std::size_t pos) { return ws.accepts(text, pos); });
        if (at == npos) continue;
        const std::size_t after = at + ws.pattern.size();
        auto target = ws_target_literal(text.substr(after));
        if (target) {
            if (!layout) layout = source_layout(text, literal_syntax_of(language));
            if (closes_literal(*layout, skip_white_space(text, after))) target.reset();
        }
        const std::string_view name = target ? *target : ws.fallback;
        add_finding(builder, name, kind, prefix, name);
    }
    return finish_output(std::move(builder));
}

}  // namespace

std::optional<std::string_view> ws_target_literal(std::string_view text) {
    const std::size_t open = skip_white_space(text, 0);
    if (open >= text.size() || (text[open] != '"' && text[open] != '\'')) return std::nullopt;
    // A literal longer than the limit gives nothing, so the closing quote is
    // looked for only that far: an unclosed quote never costs a scan to the
    // end of the file.
    const std::string_view window = text.substr(open + 1, max_target_bytes + 1);
    const std::size_t close = window.find(text[open]);
    if (close == npos || close == 0 || close > max_target_bytes) return std::nullopt;
    const std::string_view literal = window.substr(0, close);
    for (const std::string_view scheme : {std::string_view("ws://"), std::string_view("wss://")}) {
        if (!literal.starts_with(scheme)) continue;
        const std::size_t slash = literal.find('/', scheme.size());
        return slash == npos ? literal : literal.substr(slash);
    }
    return literal;
}

ExtractorOutput extract_ws_handlers(std::string_view text, std::string_view language, NodeId module_id,
                                    RepoId repo) {
    static const PatternSet patterns = make_table_pattern_set(handler_rows, PatternStart::WholeWord);
    return extract_ws(text, language, handler_rows, patterns, node_kind::WS_HANDLER, "ws:", module_id, repo);
}

ExtractorOutput extract_ws_clients(std::string_view text, std::string_view language, NodeId module_id,
                                   RepoId repo) {
    static const PatternSet patterns = make_table_pattern_set(client_rows, PatternStart::WholeWord);
    return extract_ws(text, language, client_rows, patterns, node_kind::WS_CLIENT, "ws_client:", module_id, repo);
}

std::vector<std::string_view> ws_handler_triggers() { return table_patterns(handler_rows); }

std::vector<std::string_view> ws_client_triggers() { return table_patterns(client_rows); }

}  // namespace tarnwick
