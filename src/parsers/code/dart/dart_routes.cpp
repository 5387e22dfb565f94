#include "parsers/code/dart/dart_routes.h"

#include <array>
#include <optional>

#include "parsers/code/dart/dart_http.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

constexpr std::size_t kMaxPathBytes = 256;

constexpr std::array<std::string_view, 7> kRouteVerbs = {"get", "post", "put", "patch", "delete", "head", "options"};

struct QuotedPath {
    std::string_view path;
    std::size_t end = 0;  // just past the closing quote
};

// A path quoted with ' or " opening at `open`: up to the next same quote
// (no escapes), 1 to 256 bytes. Longer paths fail, so the closing quote is
// looked for within that bound only.
std::optional<QuotedPath> short_quoted_path(std::string_view text, std::size_t open) {
    const auto quote = byte_at(text, open);
    if (!quote || (*quote != '\'' && *quote != '"')) return std::nullopt;
    const std::string_view window = text.substr(open + 1, kMaxPathBytes + 1);
    const std::size_t close = window.find(*quote);
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    return QuotedPath{window.substr(0, close), open + 1 + close + 1};
}

// `path` at `at` followed by white space, ':', white space and a quoted path.
std::optional<QuotedPath> path_argument_at(std::string_view text, std::size_t at) {
    std::size_t pos = skip_white_space(text, at + 4);
    if (byte_at(text, pos) != ':') return std::nullopt;
    pos = skip_white_space(text, pos + 1);
    return short_quoted_path(text, pos);
}

// The first acceptable path argument at or after a position, remembered: the
// GoRoute( positions asked for only grow, so the text is searched once.
struct PathArgumentFinder {
    std::string_view text;
    bool searched = false;
    std::size_t at = std::string_view::npos;  // the "path" found, npos when none
    std::optional<QuotedPath> found{};
};

std::optional<QuotedPath> first_path_argument(PathArgumentFinder& finder, std::size_t from) {
    if (finder.searched && (finder.at == std::string_view::npos || finder.at >= from)) return finder.found;
    finder.searched = true;
    for (std::size_t at = finder.text.find("path", from); at != std::string_view::npos;
         at = finder.text.find("path", at + 1)) {
        if (auto path = path_argument_at(finder.text, at)) {
            finder.at = at;
            finder.found = path;
            return path;
        }
    }
    finder.at = std::string_view::npos;
    finder.found.reset();
    return std::nullopt;
}

// The run of ASCII letters, digits and '_' that ends just before `dot`, after
// stepping back over ASCII white space.
std::string_view receiver_before(std::string_view text, std::size_t dot) {
    return identifier_run_back(text, skip_bytes_back(text, dot, " \t\n\f\r"));
}

}  // namespace

void scan_dart_goroute_paths(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made) {
    constexpr std::string_view pattern = "GoRoute(";
    PathArgumentFinder finder{text};
    for_each_occurrence(text, pattern, [&](std::size_t hit) {
        const std::size_t after = hit + pattern.size();
        if (const auto path = first_path_argument(finder, after))
            make_scanned_route_once("ANY", path->path, repo, parse, made);
        return after;
    });
}

void scan_dart_verb_routes(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made) {
    for (const std::string_view verb : kRouteVerbs) {
        std::string pattern = ".";
        pattern.append(verb).append("(");
        const std::string method = ascii_upper(verb);
        for_each_occurrence(text, pattern, [&](std::size_t hit) {
            const std::size_t after = hit + pattern.size();
            const auto path = short_quoted_path(text, skip_white_space(text, after));
            if (path && path->path.front() == '/' && !is_dart_http_client_receiver(receiver_before(text, hit)))
                make_scanned_route_once(method, path->path, repo, parse, made);
            return after;
        });
    }
}

}  // namespace tarnwick
