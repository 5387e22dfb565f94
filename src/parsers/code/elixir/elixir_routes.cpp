#include "parsers/code/elixir/elixir_routes.h"

#include <array>

#include "parsers/code/frame/parser_frame.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> kVerbs = {"get", "post", "put", "patch", "delete", "options", "head"};
constexpr std::array<std::string_view, 5> kResourceMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};

bool is_verb(std::string_view word) {
    for (const std::string_view verb : kVerbs)
        if (verb == word) return true;
    return false;
}

// A word starts at a letter or '_' not glued to a letter, digit, '_', '.' or
// ':' before it (so `Routes.get` and `:get` hold no word "get").
bool starts_word(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    if (!is_ascii_letter(c) && c != '_') return false;
    return is_word_start(text, pos, ".:");
}

// A double-quoted string closed by the first unescaped quote after `open`;
// each opening offset is read once, so words sharing one string (several on
// one line) do not read it again.
struct QuotedCache {
    std::size_t open = std::string_view::npos;
    std::optional<QuotedLiteral> literal;
};

// The scan's memory of what lies ahead: the next quote, line feed, " do" and
// the last handler name of the current line, so that every search moves
// forward and the text is read a bounded number of times however many words
// share a line.
struct ElixirScan {
    std::string_view text;
    NodeId module_id = 0;
    RepoId repo = 0;
    FileParse& parse;
    std::vector<std::string> scopes{};
    RouteKeySet made{};
    ForwardSearch next_quote = forward_search(text, "\"");
    ForwardSearch next_line_feed = forward_search(text, "\n");
    ForwardSearch next_do = forward_search(text, " do");
    QuotedCache quoted{};
    std::size_t handler_line_end = std::string_view::npos;  // the line whose last name is known
    std::size_t handler_colon = std::string_view::npos;     // that name's ':' (npos: none on the line)
};

std::size_t line_end_from(ElixirScan& scan, std::size_t from) {
    const std::size_t feed = find_forward(scan.next_line_feed, from);
    return feed == std::string_view::npos ? scan.text.size() : feed;
}

// The first quoted string after `from`, opening before the line's end.
std::optional<QuotedLiteral> first_quoted_after(ElixirScan& scan, std::size_t from) {
    const std::size_t quote = find_forward(scan.next_quote, from);
    if (quote == std::string_view::npos || quote >= line_end_from(scan, from)) return std::nullopt;
    if (scan.quoted.open != quote) {
        scan.quoted.open = quote;
        scan.quoted.literal = read_quoted_literal(scan.text, quote);
    }
    return scan.quoted.literal;
}

// The ':' of the last handler-like name (':' then a letter, digit or '_') of
// the line ending at line_end; npos when the line has none.
std::size_t last_name_colon(ElixirScan& scan, std::size_t line_end) {
    if (scan.handler_line_end == line_end) return scan.handler_colon;
    scan.handler_line_end = line_end;
    scan.handler_colon = std::string_view::npos;
    std::size_t pos = line_end;
    while (pos > 0) {
        --pos;
        if (scan.text[pos] == '\n') break;
        if (scan.text[pos] == ':' && byte_at(scan.text, pos + 1) && is_identifier_byte(scan.text[pos + 1])) {
            scan.handler_colon = pos;
            break;
        }
    }
    return scan.handler_colon;
}

// The handler of a verb: the last ":name" of its line after the path string,
// which must close on that line.
std::string_view verb_handler(ElixirScan& scan, const QuotedLiteral& path, std::size_t word_end) {
    const std::size_t line_end = line_end_from(scan, word_end);
    if (path.end > line_end) return {};
    const std::size_t colon = last_name_colon(scan, line_end);
    if (colon == std::string_view::npos || colon < path.end) return {};
    return identifier_run(scan.text, colon + 1);
}

void make_elixir_route(ElixirScan& scan, std::string_view method, const std::string& path, std::string_view handler) {
    const auto route = make_scanned_route_once(method, path, scan.repo, scan.parse, scan.made);
    if (route && !handler.empty())
        add_unresolved_ref(scan.parse, *route, scan.module_id, BareCall{std::string(handler)}, edge_category::HANDLED_BY);
}

void verb_route(ElixirScan& scan, std::string_view word, std::size_t word_end) {
    const auto path = first_quoted_after(scan, word_end);
    if (!path) return;
    const std::string full_path = join_scope_path(scan.scopes, path->body);
    make_elixir_route(scan, ascii_upper(word), full_path, verb_handler(scan, *path, word_end));
}

void resources_routes(ElixirScan& scan, std::size_t word_end) {
    const auto path = first_quoted_after(scan, word_end);
    if (!path) return;
    const std::string full_path = join_scope_path(scan.scopes, path->body);
    for (const std::string_view method : kResourceMethods) make_elixir_route(scan, method, full_path, {});
}

// Pushes the scope's prefix and returns where the scan goes on: after the
// next " do", or after the word when there is none.
std::size_t open_scope(ElixirScan& scan, std::size_t word_end) {
    const auto prefix = first_quoted_after(scan, word_end);
    scan.scopes.emplace_back(prefix ? prefix->body : std::string_view{});
    const std::size_t found = find_forward(scan.next_do, word_end);
    return found == std::string_view::npos ? word_end : found + 3;
}

}  // namespace

std::optional<std::string_view> elixir_first_quoted(std::string_view text) {
    const std::size_t quote = text.find_first_of("\"\n");
    if (quote == std::string_view::npos || text[quote] != '"') return std::nullopt;
    const auto literal = read_quoted_literal(text, quote);
    if (!literal) return std::nullopt;
    return literal->body;
}

std::string join_scope_path(const std::vector<std::string>& scopes, std::string_view path) {
    std::string out;
    for (const std::string& prefix : scopes) {
        if (prefix.empty()) continue;
        if (prefix.front() != '/') out += '/';
        out += std::string_view(prefix).substr(0, skip_bytes_back(prefix, prefix.size(), "/"));
    }
    if (path.empty() || path.front() != '/') out += '/';
    out += path;
    return out;
}

void scan_elixir_routes(std::string_view text, NodeId module_id, RepoId repo, FileParse& parse) {
    ElixirScan scan{text, module_id, repo, parse};
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!starts_word(text, pos)) {
            ++pos;
            continue;
        }
        const std::string_view word = identifier_run(text, pos);
        const std::size_t word_end = pos + word.size();
        pos = word_end;
        if (word == "end") {
            if (!scan.scopes.empty()) scan.scopes.pop_back();
        } else if (word == "scope") {
            pos = open_scope(scan, word_end);
        } else if (word == "resources") {
            resources_routes(scan, word_end);
        } else if (is_verb(word)) {
            verb_route(scan, word, word_end);
        }
    }
}

}  // namespace tarnwick
