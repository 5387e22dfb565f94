#include "parsers/code/rust/rust_routes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "text/literal_layout.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> kMethodWords = {"get", "post", "put", "patch", "delete", "head", "options"};

// How far a builder chain is read past the call's closing parenthesis.
constexpr std::size_t kBuilderWindowAfterCall = 257;

// Longer literals are not taken as route paths: a path is a short text, and
// a bound keeps the keys of a file full of registrations small.
constexpr std::size_t kMaxScannedPathBytes = 2048;

// The first occurrence of `word(` at or after from that starts the text or
// follows a character that is not part of an identifier (so forget( and
// target_get( do not count, web::get( does).
std::size_t find_word_call(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    for (std::size_t at = text.find(pattern, from); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
        if (is_word_start(text, at)) return at;
    }
    return std::string_view::npos;
}

// The text of one scan with where its comments and literals lie, and the
// parentheses that close calls, remembered, so a text full of unclosed calls
// is still read in linear time instead of once per call.
struct ScanText {
    std::string_view text;
    SpanCursor comments;
    SpanCursor literals;
    BracketMatcher parens;
};

ScanText scan_text_of(std::string_view text, const SourceLayout& layout) {
    return ScanText{text, SpanCursor{layout.comments}, SpanCursor{layout.literals},
                    bracket_matcher(text, {"(", ")", "\""})};
}

// The handler of "get(handlers::users::show)": the last "::" segment of the
// identifier and ':' bytes after the pattern, if it starts like a name.
std::string_view handler_name(std::string_view arguments, std::size_t after_pattern) {
    std::string_view run = identifier_run(arguments, after_pattern, ":");
    const std::size_t last = run.rfind("::");
    if (last != std::string_view::npos) run.remove_prefix(last + 2);
    if (run.empty() || !(is_ascii_letter(run.front()) || run.front() == '_')) return {};
    return run;
}

bool builder_word_counts(std::string_view window, std::string_view word) {
    const std::string call = std::string(word) + "(";
    return window.find("." + call) != std::string_view::npos || find_word_call(window, call) != std::string_view::npos;
}

// One registration of a scan's pattern with the path it names: the double
// quoted literal written as the call's first argument.
struct PathCall {
    std::size_t open = 0;      // just after the pattern
    std::size_t path_end = 0;  // the path's closing quote
    std::string_view path;
};

// The literal that opens at pos: the one the layout found there, so a quote
// of a comment or of a character literal opens nothing.
std::optional<std::string_view> double_quoted_literal_at(ScanText& scan, std::size_t pos) {
    if (byte_at(scan.text, pos) != '"') return std::nullopt;
    const auto literal = span_holding(scan.literals, pos);
    if (!literal || literal->begin != pos) return std::nullopt;
    return scan.text.substr(pos + 1, literal->end - pos - 2);
}

// The next call at or after p written in code (not in a comment or a
// literal) whose first argument is a literal path beginning with "/" and of
// bounded length. A comment quotes code, a format string or a message is not
// a registration, and the router refuses a path that is not rooted.
std::optional<PathCall> next_path_call(ScanText& scan, std::string_view pattern, std::size_t p) {
    for (std::size_t found = scan.text.find(pattern, p); found != std::string_view::npos;
         found = scan.text.find(pattern, found + 1)) {
        if (span_holding(scan.comments, found) || span_holding(scan.literals, found)) continue;
        const std::size_t open = found + pattern.size();
        std::size_t quote = skip_white_space(scan.text, open);
        if (starts_at(scan.text, quote, "r\"")) ++quote;  // a raw literal
        const auto path = double_quoted_literal_at(scan, quote);
        if (!path || !path->starts_with('/') || path->size() > kMaxScannedPathBytes) continue;
        return PathCall{open, quote + path->size() + 1, *path};
    }
    return std::nullopt;
}

}  // namespace

void rust_attribute_route(std::string_view attribute_text, NodeId module_id, RepoId repo, FileParse& parse) {
    for (const std::string_view word : kMethodWords) {
        const std::string prefix = "#[" + std::string(word) + "(\"";
        if (!attribute_text.starts_with(prefix)) continue;
        const std::string_view rest = attribute_text.substr(prefix.size());
        const std::size_t quote = rest.find('"');
        if (quote == std::string_view::npos) return;
        make_route_node(ascii_upper(word), rest.substr(0, quote), module_id, repo, parse);
        return;
    }
}

void scan_rust_route_calls(std::string_view source, const SourceLayout& layout, NodeId module_id, RepoId repo,
                           FileParse& parse) {
    ScanText scan = scan_text_of(source, layout);
    std::unordered_set<std::string> keys;
    std::size_t p = 0;
    while (const auto call = next_path_call(scan, ".route(", p)) {
        const std::size_t close = matching_close(scan.parens, call->open - 1);
        if (close == std::string_view::npos) {
            p = call->path_end + 1;
            continue;
        }
        p = close + 1;
        const std::string_view arguments = source.substr(call->open, close - call->open);
        for (const std::string_view word : kMethodWords) {
            const std::string method_call = std::string(word) + "(";
            const std::size_t at = find_word_call(arguments, method_call);
            if (at == std::string_view::npos) continue;
            const std::string method = ascii_upper(word);
            if (!keys.insert(route_qualified_name(method, call->path)).second) continue;
            const NodeId route = make_scanned_route_node(method, call->path, repo, parse);
            const std::string_view handler = handler_name(arguments, at + method_call.size());
            if (!handler.empty()) {
                add_unresolved_ref(parse, route, module_id, BareCall{std::string(handler)}, edge_category::HANDLED_BY);
            }
        }
    }
}

void scan_rust_builder_routes(std::string_view source, const SourceLayout& layout, std::string_view pattern,
                              RepoId repo, FileParse& parse) {
    ScanText scan = scan_text_of(source, layout);
    std::unordered_set<std::string> keys;
    std::size_t p = 0;
    while (const auto call = next_path_call(scan, pattern, p)) {
        const std::string_view path = call->path;
        p = call->path_end + 1;
        const std::size_t close = matching_close(scan.parens, call->open - 1);
        if (close == std::string_view::npos || call->path_end >= close) continue;
        p = close + 1;
        // The rest of the call and whatever the chain goes on with, ended on
        // a character boundary.
        const std::string_view window =
            text_after(source, call->path_end + 1, close - call->path_end + kBuilderWindowAfterCall - 1);
        for (const std::string_view word : kMethodWords) {
            if (!builder_word_counts(window, word)) continue;
            const std::string method = ascii_upper(word);
            if (keys.insert(route_qualified_name(method, path)).second) make_scanned_route_node(method, path, repo, parse);
        }
    }
}

}  // namespace tarnwick
