#include "extractors/websocket.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "extractors/code_text.h"
#include "extractors/extractor_output.h"
#include "text/literal_layout.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::size_t max_target_bytes = 256;

// What the rows ask of one file, made at the first question: where its
// comments and literals lie, whether it imports a socket.io client, and the
// import statements that bring in a mock of a socket library.
struct WsScan {
    std::string_view text;
    std::string_view language;
    // Each read when a row first asks for it.
    std::optional<SourceLayout> layout{};
    std::optional<std::vector<TextSpan>> prose{};
    std::optional<bool> imports_socket_io_client{};
    std::optional<std::vector<TextSpan>> mock_imports{};
};

const SourceLayout& layout_of(WsScan& scan) {
    if (!scan.layout) scan.layout = source_layout(scan.text, literal_syntax_of(scan.language));
    return *scan.layout;
}

bool is_in_prose(WsScan& scan, std::size_t pos) {
    if (!scan.prose) scan.prose = prose_and_docstring_spans(scan.text, scan.language, layout_of(scan));
    SpanCursor cursor{*scan.prose};
    return span_holding(cursor, pos).has_value();
}

bool names_socket_io_client(std::string_view module) { return names_package_family(module, "socket.io-client"); }

// A test double of a socket library ("mock-socket", "jest-websocket-mock").
bool names_mock(std::string_view module) { return ascii_lower(module).find("mock") != npos; }

// How far back the start of an import statement is looked for: a statement
// binds a few names.
constexpr std::size_t max_import_clause_bytes = 4096;

// Where the import statement that names a module begins, looked for back to
// `floor` at most: its "import" for a "from" clause (`import { Server as
// WebSocketServer } from "mock-socket"`), its line for a require() (`const {
// Server } = require("mock-socket")`), its keyword for a bare import.
std::size_t import_statement_start(std::string_view text, const ImportedModule& import, std::size_t floor) {
    const std::size_t at = import.keyword_at;
    floor = std::max(floor, at > max_import_clause_bytes ? at - max_import_clause_bytes : 0);
    if (floor >= at || (import.keyword != "require" && import.keyword != "from")) return at;
    const std::string_view before = text.substr(floor, at - floor);
    const std::size_t line_feed = before.rfind('\n');
    const std::size_t line_start = line_feed == npos ? floor : floor + line_feed + 1;
    if (import.keyword == "require") return line_start;
    const std::size_t keyword = before.rfind("import");
    return keyword == npos ? line_start : floor + keyword;
}

// The import statements that bring in a mock: from their start to the end
// of the module's name. A statement begins after the module name of the
// import before it, so the file is read back over once in all.
std::vector<TextSpan> mock_import_spans(std::string_view text) {
    std::vector<ImportedModule> imports = module_imports(text);
    if (std::none_of(imports.begin(), imports.end(), [](const ImportedModule& i) { return names_mock(i.module); })) {
        return {};
    }
    std::sort(imports.begin(), imports.end(),
              [](const ImportedModule& a, const ImportedModule& b) { return a.keyword_at < b.keyword_at; });
    std::vector<TextSpan> spans;
    std::size_t previous_end = 0;
    for (const ImportedModule& import : imports) {
        const std::size_t end = static_cast<std::size_t>(import.module.data() - text.data()) + import.module.size();
        if (names_mock(import.module)) spans.push_back({import_statement_start(text, import, previous_end), end});
        previous_end = std::max(previous_end, end);
    }
    return spans;
}

// Whether a row's pattern is a name an import of a mock binds: then every
// occurrence in the file is the mock's (a test's fake server), none the
// program's.
bool is_bound_by_mock_import(WsScan& scan, std::string_view pattern) {
    if (!scan.mock_imports) scan.mock_imports = mock_import_spans(scan.text);
    for (const TextSpan span : *scan.mock_imports) {
        if (scan.text.substr(span.begin, span.end - span.begin).find(pattern) != npos) return true;
    }
    return false;
}

// "io(" and "io.connect(" are the socket library's own client calls: bare,
// or on the library's object ("socket.io("), never on another receiver
// ("Parser.io(data)", `self.io.connect(addr)`) nor a declaration (`pub fn
// io(&self)`), and only in a file that imports the library's client.
bool is_socket_io_call(WsScan& scan, std::size_t at) {
    const std::string_view text = scan.text;
    if (byte_before(text, at) == '.' && identifier_run_back(text, at - 1) != "socket") return false;
    if (!is_call_site(text, at)) return false;
    if (!scan.imports_socket_io_client) scan.imports_socket_io_client = imports_module(text, names_socket_io_client);
    return *scan.imports_socket_io_client;
}

// A pattern and the name a finding gets when no quoted target follows it:
// frameworks whose servers are named elsewhere (gateways, channels, cables)
// fall back to "default", everything else to "ws". `accepts`, when set, says
// which occurrences count.
struct WsRow {
    std::string_view pattern;
    std::string_view fallback;
    bool (*accepts)(WsScan& scan, std::size_t at) = nullptr;
};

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
    {"io.connect(", "ws", is_socket_io_call},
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

// Each row's first occurrence in code (that the row accepts) names at most
// one node: the target in the literal that opens right after it (not across
// the closing quote of the literal the pattern stands in), or the row's
// fallback. A row whose name an import of a mock binds names none. Nodes
// follow the table order.
template <std::size_t N>
ExtractorOutput extract_ws(std::string_view text, std::string_view language, const std::array<WsRow, N>& rows,
                           const PatternSet& patterns, NodeKind kind, std::string_view prefix, NodeId module_id,
                           RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const std::vector<std::size_t> firsts = first_occurrences(patterns, text);
    WsScan scan{text, language};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!occurs(firsts, row)) continue;
        const WsRow& ws = rows[row];
        if (is_bound_by_mock_import(scan, ws.pattern)) continue;
        const auto counts = [&](std::size_t pos) {
            return !is_in_prose(scan, pos) && (ws.accepts == nullptr || ws.accepts(scan, pos));
        };
        const std::size_t at = first_accepted_occurrence(patterns, row, text, firsts[row], counts);
        if (at == npos) continue;
        const std::size_t after = at + ws.pattern.size();
        auto target = ws_target_literal(text.substr(after));
        if (target && closes_literal(layout_of(scan), skip_white_space(text, after))) target.reset();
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
