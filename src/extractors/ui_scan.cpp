#include "extractors/ui_scan.h"

#include <algorithm>
#include <array>

#include "extractors/code_text.h"

namespace tarnwick {
namespace {

constexpr std::string_view ui_quotes = "\"'`";

bool is_js_identifier_byte(char c) { return is_ascii_alnum(c) || c == '_' || c == '$'; }

bool is_use_name(std::string_view name) {
    return name.size() >= 4 && name.starts_with("use") && name[3] >= 'A' && name[3] <= 'Z';
}

// Words only a file that builds a client router's table writes.
constexpr std::array<std::string_view, 7> router_words{
    "<Route", "createRouter(", "createBrowserRouter(", "RouterModule.for", "routes:", "routes = [", "Routes = [",
};

// A package (not a file of the project: "./router", "@/router") whose name
// says it is a router.
bool names_router_package(std::string_view module) {
    if (module.empty()) return false;
    const bool package = is_ascii_letter(module.front()) ||
                         (module.front() == '@' && module.size() > 1 && is_ascii_letter(module[1]));
    return package && module.find("router") != npos;
}

bool sets_up_client_router(std::string_view text) {
    const auto holds = [&](std::string_view word) { return text.find(word) != npos; };
    return std::any_of(router_words.begin(), router_words.end(), holds) || imports_module(text, names_router_package);
}

// The literal after every "path:", white space after the colon skipped.
std::vector<std::string_view> path_values(std::string_view text) {
    // Closing quotes are found by forward searches, so many unclosed values
    // in one text cost one pass, not one per value.
    std::array<ForwardSearch, 3> closers{forward_byte_search(text, "\"", true),
                                             forward_byte_search(text, "'", true),
                                             forward_byte_search(text, "`", true)};
    std::vector<std::string_view> paths;
    constexpr std::string_view pattern = "path:";
    for (std::size_t at = text.find(pattern); at != npos; at = find_from(text, pattern, at + pattern.size() + 1)) {
        const std::size_t open = skip_white_space(text, at + pattern.size());
        if (text.size() - open < 2) continue;
        const std::size_t which = ui_quotes.find(text[open]);
        if (which == npos) continue;
        const std::size_t close = find_forward(closers[which], open + 1);
        if (close == npos) continue;
        paths.push_back(text.substr(open + 1, close - open - 1));
    }
    return paths;
}

}  // namespace

std::optional<std::string_view> js_identifier_prefix(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && is_js_identifier_byte(text[end])) ++end;
    if (end == 0) return std::nullopt;
    return text.substr(0, end);
}

std::optional<std::string_view> route_path_literal(std::string_view text) {
    if (text.size() < 2 || ui_quotes.find(text.front()) == npos) return std::nullopt;
    const std::optional<QuotedLiteral> literal = read_quoted_literal(text, 0);
    if (!literal) return std::nullopt;
    return literal->body;
}

std::vector<std::string_view> router_path_values(std::string_view text) {
    if (text.find("path:") == npos || !sets_up_client_router(text)) return {};
    return path_values(text);
}

std::vector<std::string> use_function_names(std::string_view text) {
    std::vector<std::string> names;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace_start(*raw);
        std::optional<std::string_view> candidate;
        if (line.starts_with("export function ")) {
            candidate = js_identifier_prefix(line.substr(16));
        } else if (line.starts_with("function ")) {
            candidate = js_identifier_prefix(line.substr(9));
        } else if (line.starts_with("export const ") || line.starts_with("const ")) {
            if (line.find("=>") != npos) candidate = js_identifier_prefix(line.substr(line.front() == 'e' ? 13 : 6));
        }
        if (candidate && is_use_name(*candidate)) names.emplace_back(*candidate);
    }
    return names;
}

void push_module_member(OutputBuilder& builder, NodeKind kind, std::string_view module_qname, std::string_view name) {
    const std::string qname = std::string(module_qname) + "::" + std::string(name);
    push_node(builder, kind, name, qname);
}

void push_client_route(OutputBuilder& builder, std::string_view path) {
    const std::string qname = "GET " + std::string(path);
    if (!claim_key(builder, qname)) return;
    push_node_with(builder, node_kind::ROUTE, qname, qname, builder.confidence, std::nullopt,
                   {Cell{cell_type::ROUTE_METHOD, CellPayload{TextPayload{"GET"}}}});
}

}  // namespace tarnwick
