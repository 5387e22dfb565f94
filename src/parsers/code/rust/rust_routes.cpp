#include "parsers/code/rust/rust_routes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/frame/scan_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> kMethodWords = {"get", "post", "put", "patch", "delete", "head", "options"};

// How far a builder chain is read past the call's closing parenthesis.
constexpr std::size_t kBuilderWindowAfterCall = 257;

// Longer texts between quotes are not taken as route paths. A scan takes the
// first string after a call anywhere in the file, so without a bound every
// call before a long string would copy it into its keys, and calls written
// inside a string with escaped quotes would each make a route of a different,
// ever longer suffix of it: time and memory quadratic in the file size.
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

// The text of one scan with what its searches have learnt so far. Each search
// reuses what an earlier one found, so a text full of unclosed calls or
// strings is still read in linear time instead of once per call.
struct ScanText {
    std::string_view text;
    // Memo of the first double quote at or after a position.
    std::size_t quote_searched_from = std::string_view::npos;
    std::size_t quote_found = std::string_view::npos;
    // Memo of the last string read: its opening and closing quotes.
    std::size_t string_open = std::string_view::npos;
    std::size_t string_end = std::string_view::npos;
    // Built after the first call found unclosed: for each position p, one
    // past the ')' that closes a call whose arguments start at p (kNoClose
    // when none does).
    std::vector<std::uint32_t> close_after;
};

constexpr std::uint32_t kNoClose = UINT32_MAX;

// The first double quote at or after from. Every call before a far string
// finds that same string, so the search is not repeated for them.
std::size_t first_quote_from(ScanText& scan, std::size_t from) {
    const bool known = scan.quote_searched_from != std::string_view::npos && from >= scan.quote_searched_from &&
                       (scan.quote_found == std::string_view::npos || from <= scan.quote_found);
    if (!known) {
        scan.quote_searched_from = from;
        scan.quote_found = scan.text.find('"', from);
    }
    return scan.quote_found;
}

// The closing quote of the string opened by the double quote at open (the
// next double quote not made ordinary by a backslash). Many calls may take
// the same string as their path; and a quote inside the string read last is
// one of its escaped quotes, so a string opened there closes where that one
// did.
std::size_t string_close(ScanText& scan, std::size_t open) {
    if (scan.string_open != std::string_view::npos && scan.string_end != std::string_view::npos &&
        open >= scan.string_open && open < scan.string_end) {
        return scan.string_end;
    }
    const auto literal = read_quoted_literal(scan.text, open);
    scan.string_open = open;
    scan.string_end = literal ? literal->end - 1 : std::string_view::npos;
    return scan.string_end;
}

// The close table. Outside strings the walk of a call steps from p to p + 1,
// or from a double quote past its string's closing quote; along these steps
// "(" adds one to the depth and ")" takes one away. A call opened at p with
// depth 1 closes where the depth first falls one below its value at p, which
// is one step before the first later position whose remaining balance is one
// higher than p's. That position follows from the next position's answer (the
// same balance when p holds no parenthesis, the answer's answer after a "("),
// so the table is filled from the end in one pass.
std::vector<std::uint32_t> build_close_table(std::string_view text) {
    const std::size_t n = text.size();
    std::vector<std::uint32_t> close_after(n + 1, kNoClose);
    // The closing quote of a string whose content starts at p + 1 and p + 2.
    std::uint32_t quote_from_next = kNoClose;
    std::uint32_t quote_from_second = kNoClose;
    for (std::size_t p = n; p-- > 0;) {
        const char c = text[p];
        std::uint32_t answer = kNoClose;
        if (c == ')') {
            answer = static_cast<std::uint32_t>(p + 1);
        } else if (c == '(') {
            const std::uint32_t inner = close_after[p + 1];
            answer = inner == kNoClose ? kNoClose : close_after[inner];
        } else if (c == '"') {
            answer = quote_from_next == kNoClose ? kNoClose : close_after[quote_from_next + 1];
        } else {
            answer = close_after[p + 1];
        }
        close_after[p] = answer;
        const std::uint32_t quote_from_here = c == '"'    ? static_cast<std::uint32_t>(p)
                                              : c == '\\' ? quote_from_second
                                                          : quote_from_next;
        quote_from_second = quote_from_next;
        quote_from_next = quote_from_here;
    }
    return close_after;
}

// The ')' that closes a call whose arguments start at open: depth 1 at open,
// strings skipped, '(' and ')' counted. npos when the text ends first. Calls
// are walked directly until one is found unclosed; from then on a table
// answers, so that text after an unclosed "(" is not read again per call.
std::size_t call_close(ScanText& scan, std::size_t open) {
    const std::string_view text = scan.text;
    if (!scan.close_after.empty()) {
        const std::uint32_t after = open < scan.close_after.size() ? scan.close_after[open] : kNoClose;
        return after == kNoClose ? std::string_view::npos : after - 1;
    }
    std::size_t depth = 1;
    for (std::size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            const auto literal = read_quoted_literal(text, at);
            if (!literal) break;
            at = literal->end - 1;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return at;
        }
    }
    if (text.size() < kNoClose) scan.close_after = build_close_table(text);
    return std::string_view::npos;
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

// One call of a scan's pattern with the path it takes: the first string
// written after the call opens, wherever it lies.
struct PathCall {
    std::size_t open = 0;      // just after the pattern
    std::size_t path_end = 0;  // the path's closing quote
    std::string_view path;
};

// The next call at or after p with the string after it; none when the text
// holds no further call, or no string follows (then none follows a later
// call either), or that string is never closed: each ends the scan.
std::optional<PathCall> next_path_call(ScanText& scan, std::string_view pattern, std::size_t p) {
    const std::size_t found = scan.text.find(pattern, p);
    if (found == std::string_view::npos) return std::nullopt;
    const std::size_t open = found + pattern.size();
    const std::size_t quote = first_quote_from(scan, open);
    if (quote == std::string_view::npos) return std::nullopt;
    const std::size_t path_end = string_close(scan, quote);
    if (path_end == std::string_view::npos) return std::nullopt;
    return PathCall{open, path_end, scan.text.substr(quote + 1, path_end - quote - 1)};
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

void scan_rust_route_calls(std::string_view source, NodeId module_id, RepoId repo, FileParse& parse) {
    ScanText scan;
    scan.text = source;
    std::unordered_set<std::string> keys;
    std::size_t p = 0;
    while (const auto call = next_path_call(scan, ".route(", p)) {
        const std::size_t close = call_close(scan, call->open);
        if (close == std::string_view::npos) {
            p = call->path_end + 1;
            continue;
        }
        p = close + 1;
        if (call->path.size() > kMaxScannedPathBytes) continue;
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

void scan_rust_builder_routes(std::string_view source, std::string_view pattern, RepoId repo, FileParse& parse) {
    ScanText scan;
    scan.text = source;
    std::unordered_set<std::string> keys;
    std::size_t p = 0;
    while (const auto call = next_path_call(scan, pattern, p)) {
        const std::string_view path = call->path;
        p = call->path_end + 1;
        if (path.empty() || path.front() != '/' || path.size() > kMaxScannedPathBytes) continue;
        const std::size_t close = call_close(scan, call->open);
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
