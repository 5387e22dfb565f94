#include "parsers/code/clojure/clojure_routes.h"

#include <array>
#include <string>

#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 8> kVerbMacros = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "ANY"};
constexpr std::array<std::string_view, 7> kMapMethods = {"get", "post", "put", "patch", "delete", "head", "options"};

// How far before a path's opening quote its vector's '[' may stand.
constexpr std::size_t kVectorLookBack = 32;

// Whether the quote at `quote` opens a vector element: looking back at most
// 32 bytes, a '[' comes before any line feed, ')' or ']'. Bytes suffice: no
// byte of a multi-byte UTF-8 character is ASCII.
bool opens_vector_path(std::string_view text, std::size_t quote) {
    const std::size_t stop = quote - std::min(quote, kVectorLookBack);
    for (std::size_t at = quote; at > stop;) {
        --at;
        const char c = text[at];
        if (c == '[') return true;
        if (c == '\n' || c == ')' || c == ']') return false;
    }
    return false;
}

// The methods a map names as ":get", ":post", ...; read once per map, since
// several paths may share the first map after them.
struct MethodMap {
    std::size_t open = std::string_view::npos;
    std::array<bool, kMapMethods.size()> named{};
};

void read_method_map(MethodMap& map, std::string_view map_text, std::size_t open) {
    map.open = open;
    for (std::size_t i = 0; i < kMapMethods.size(); ++i) {
        std::string keyword = ":";
        keyword += kMapMethods[i];
        map.named[i] = map_text.find(keyword) != std::string_view::npos;
    }
}

}  // namespace

void scan_clojure_verb_routes(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made) {
    for (const std::string_view verb : kVerbMacros) {
        std::string pattern = "(";
        pattern.append(verb).append(" \"");
        ForwardSearch quote = forward_search(text, "\"");
        for_each_occurrence(text, pattern, [&](std::size_t hit) {
            const std::size_t start = hit + pattern.size();
            const std::size_t close = find_forward(quote, start);
            if (close != std::string_view::npos && close > start)
                make_scanned_route_once(verb, text.substr(start, close - start), repo, parse, made);
            return start;
        });
    }
}

void scan_clojure_vector_routes(std::string_view text, RepoId repo, FileParse& parse, RouteKeySet& made) {
    ForwardSearch next_quote = forward_search(text, "\"");
    ForwardSearch next_open = forward_search(text, "{");
    ForwardSearch next_close = forward_search(text, "}");
    MethodMap map;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t quote = find_forward(next_quote, pos);
        if (quote == std::string_view::npos) return;
        pos = quote + 1;
        if (!opens_vector_path(text, quote)) continue;
        const std::size_t close = find_forward(next_quote, quote + 1);
        if (close == std::string_view::npos) continue;
        pos = close + 1;
        const std::string_view path = text.substr(quote + 1, close - quote - 1);
        if (path.empty() || path.front() != '/') continue;
        const std::size_t open = find_forward(next_open, close + 1);
        if (open == std::string_view::npos) continue;
        const std::size_t end = find_forward(next_close, open + 1);
        if (end == std::string_view::npos) continue;
        if (map.open != open) read_method_map(map, text.substr(open + 1, end - open - 1), open);
        for (std::size_t i = 0; i < kMapMethods.size(); ++i)
            if (map.named[i]) make_scanned_route_once(ascii_upper(kMapMethods[i]), path, repo, parse, made);
    }
}

}  // namespace tarnwick
