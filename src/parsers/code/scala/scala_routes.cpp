#include "parsers/code/scala/scala_routes.h"

#include <array>
#include <optional>

#include "parsers/code/frame/parser_frame.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

// A directive path longer than this is taken as no path.
constexpr std::size_t max_directive_path = 256;

// The next offset of one byte at or after a position, remembered: while the
// positions asked for only grow, the text is read once however many matches
// ask (a scan over an unclosed "(" or quote stays linear).
struct ByteFinder {
    std::string_view text;
    char byte;
    std::size_t searched_from = std::string_view::npos;
    std::size_t found = std::string_view::npos;

    std::size_t next(std::size_t from) {
        const bool known = searched_from != std::string_view::npos && from >= searched_from &&
                           (found == std::string_view::npos || from <= found);
        if (!known) {
            searched_from = from;
            found = from < text.size() ? text.find(byte, from) : std::string_view::npos;
        }
        return found;
    }
};

// Where the path string of a directive starts: right after "path(" when a
// quote stands there, else at the first quote on the same argument, before
// any line feed, ')', ';' or '{'.
struct DirectiveStart {
    std::string_view text;
    // The end of the last look-ahead and the quote it stopped at, if any:
    // a later look-ahead starting before that end stops at the same place.
    std::size_t examined_to = 0;
    std::size_t quote = std::string_view::npos;

    std::optional<std::size_t> string_start(std::size_t q) {
        if (q >= text.size()) return std::nullopt;
        if (text[q] == '"') return q + 1;
        if (q + 1 >= text.size()) return std::nullopt;
        if (q + 1 >= examined_to) {
            std::size_t i = q + 1;
            quote = std::string_view::npos;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '"') {
                    quote = i;
                    break;
                }
                if (c == '\n' || c == ')' || c == ';' || c == '{') break;
            }
            examined_to = i;
        }
        if (quote == std::string_view::npos) return std::nullopt;
        return quote + 1;
    }
};

bool is_directive_path_byte(char c) { return is_ascii_alnum(c) || std::string_view("*-./:_").find(c) != std::string_view::npos; }

// The extractors that stand for a numeric or UUID id in a path.
bool is_id_extractor(std::string_view name) {
    return name == "IntVar" || name == "LongVar" || name == "UUIDVar" || name == "IntPathVar" || name == "LongPathVar";
}

// The path of an http4s pattern from `pos` (just after "-> Root").
std::string root_pattern_path(std::string_view text, std::size_t pos, ByteFinder& quotes, ByteFinder& closers) {
    std::string path;
    while (true) {
        pos = skip_white_space(text, pos);
        if (byte_at(text, pos) != '/') break;
        pos = skip_white_space(text, pos + 1);
        const auto next = byte_at(text, pos);
        if (!next) break;
        if (*next == '"') {
            const std::size_t close = quotes.next(pos + 1);
            if (close == std::string_view::npos) break;
            path += '/';
            path += text.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            continue;
        }
        if (!is_ascii_letter(*next) && *next != '_') break;
        const std::string_view name = identifier_run(text, pos);
        pos += name.size();
        if (!is_id_extractor(name)) {
            path += "/:";
            path += name;
            continue;
        }
        path += "/:id";
        pos = skip_white_space(text, pos);
        if (byte_at(text, pos) == '(') {
            const std::size_t close = closers.next(pos + 1);
            if (close != std::string_view::npos) pos = close + 1;
        }
    }
    return path.empty() ? std::string("/") : path;
}

}  // namespace

void make_scala_route_node(std::string_view method, std::string_view path, RepoId repo, FileParse& out,
                           ScalaRouteSet& seen) {
    std::string normalised;
    if (!path.starts_with('/')) normalised += '/';
    normalised += path;
    if (!seen.emplace(std::string(method), normalised).second) return;
    make_scanned_route_node(method, normalised, repo, out);
}

void scan_scala_path_routes(std::string_view text, RepoId repo, FileParse& out, ScalaRouteSet& seen) {
    static constexpr std::string_view needle = "path(";
    DirectiveStart start{text};
    for_each_occurrence(text, needle, [&](std::size_t pos) {
        const std::size_t q = pos + needle.size();
        const auto from = start.string_start(q);
        if (!from) return q;
        // The closing quote is looked for only as far as the longest path.
        const std::string_view window = text.substr(*from, max_directive_path + 1);
        const std::size_t close = window.find('"');
        if (close == std::string_view::npos || close == 0) return q;
        const std::string_view path = window.substr(0, close);
        for (const char c : path)
            if (!is_directive_path_byte(c)) return q;
        make_scala_route_node("ANY", path, repo, out, seen);
        return q;
    });
}

void scan_scala_root_routes(std::string_view text, RepoId repo, FileParse& out, ScalaRouteSet& seen) {
    static constexpr std::array<std::string_view, 7> methods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
    for (const std::string_view method : methods) {
        const std::string needle = std::string(method) + " -> Root";
        ByteFinder quotes{text, '"'};
        ByteFinder closers{text, ')'};
        for_each_occurrence(text, needle, [&](std::size_t pos) {
            const std::size_t after = pos + needle.size();
            make_scala_route_node(method, root_pattern_path(text, after, quotes, closers), repo, out, seen);
            return after;
        });
    }
}

}  // namespace tarnwick
