/*
 * Finds React components, hooks and client route paths in one file's text and emits them as nodes.
 * Components come from capitalised names on lines that start with a function or const declaration.
 * Hooks come from use_function_names. Both are kept only when the file imports a react-family
 * package or has markup in code. Route paths from <Route path=...> tags and from
 * router_path_values are merged, sorted, deduplicated and filtered by is_kept_route_path before
 * each becomes a client route.
 */
#include "extractors/react.h"

#include <array>

#include "extractors/code_text.h"
#include "extractors/ui_scan.h"
#include "text/literal_layout.h"

namespace tarnwick {
namespace {

constexpr std::size_t max_route_bytes = 256;

std::vector<std::string> component_names(std::string_view text) {
    struct Form {
        std::string_view prefix;
        bool needs_arrow_or_fc;
    };
    // Const forms set needs_arrow_or_fc: such a line counts only when it also holds "=>",
    // "React.FC" or ": FC". So "const API_URL = ..." is skipped even though its name is
    // capitalised.
    static constexpr std::array<Form, 5> forms{{
        {"export default function ", false},
        {"export function ", false},
        {"function ", false},
        {"export const ", true},
        {"const ", true},
    }};
    std::vector<std::string> names;
    // Without markup the file holds no function components.
    if (text.find("</") == npos && text.find("/>") == npos) return names;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace_start(*raw);
        for (const Form& form : forms) {
            if (!line.starts_with(form.prefix)) continue;
            const bool accepted = !form.needs_arrow_or_fc || line.find("=>") != npos ||
                                  line.find("React.FC") != npos || line.find(": FC") != npos;
            const std::optional<std::string_view> name = js_identifier_prefix(line.substr(form.prefix.size()));
            // Only an ASCII capital first letter makes a component, so "function handleClick"
            // yields nothing. The break means a line gives at most one name.
            if (accepted && name && name->front() >= 'A' && name->front() <= 'Z') names.emplace_back(*name);
            break;
        }
    }
    return names;
}

std::vector<std::string_view> route_tag_paths(std::string_view text) {
    std::vector<std::string_view> paths;
    constexpr std::string_view tag_start = "<Route";
    for (std::size_t at = text.find(tag_start); at != npos;) {
        // A tag ends at the next '>' or, when there is none, at the end of the text.
        const std::size_t close = find_from(text, ">", at + 1);
        const std::size_t tag_end = close == npos ? text.size() : close;
        const std::string_view tag = text.substr(at, tag_end - at);
        const std::size_t attribute = tag.find("path=");
        if (attribute != npos) {
            // 5 is the length of "path=". Skipping "{" also reads path={"/users"} as well as
            // path="/users".
            const std::size_t value = skip_bytes(tag, attribute + 5, "{");
            if (const std::optional<std::string_view> path = route_path_literal(trim_whitespace_start(tag.substr(value)))) {
                paths.push_back(*path);
            }
        }
        // Resuming at the tag's end keeps a second "<Route" inside the same tag from being read
        // again. at + 1 guarantees the search moves forward.
        at = find_from(text, tag_start, std::max(tag_end, at + 1));
    }
    return paths;
}

bool is_kept_route_path(std::string_view path) {
    // For example, "/users/:id" is kept, "users" is dropped for lacking the leading slash, and
    // "/a/${id}" is dropped as template interpolation.
    if (path.empty() || path.size() > max_route_bytes || path.front() != '/') return false;
    if (path.find("${") != npos) return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || std::string_view("\"'`(),; ").find(c) != npos) return false;
    }
    return true;
}

bool names_react(std::string_view module) { return names_package_family(module, "react"); }

// Whether a tag of markup stands in the file's code, not in a comment or a
// literal: a closing tag ("</div>", "</>") or the end of a self-closing one
// ("<Header />").
bool holds_jsx(std::string_view text) {
    if (text.find("</") == npos && text.find("/>") == npos) return false;
    // Lays out the text with TypeScript comment and literal rules, so "'</div>'" inside a string
    // or a commented-out tag does not count as JSX.
    const SourceLayout layout = source_layout(text, literal_syntax_of("typescript"));
    SpanCursor comments{layout.comments};
    SpanCursor literals{layout.literals};
    const auto in_code = [&](std::size_t at) { return !span_holding(comments, at) && !span_holding(literals, at); };
    for (const std::string_view tag_end : {std::string_view("</"), std::string_view("/>")}) {
        for (std::size_t at = text.find(tag_end); at != npos; at = text.find(tag_end, at + 1)) {
            if (in_code(at)) return true;
        }
    }
    return false;
}

// Whether the file is React's: it imports React (or a package of its
// family) or writes JSX. Hooks and components are read only there; the
// same names elsewhere are a server library's constructors (`function
// View(name, options)`) or another framework's functions.
bool uses_react(std::string_view text) { return imports_module(text, names_react) || holds_jsx(text); }

}  // namespace

ExtractorOutput extract_react(std::string_view text, std::string_view module_qname, NodeId module_id, RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    std::vector<std::string> components = component_names(text);
    std::vector<std::string> hooks = use_function_names(text);
    // uses_react runs only when something was found, which spares the layout pass on files without
    // candidates. Routes are not gated by it.
    if ((!components.empty() || !hooks.empty()) && !uses_react(text)) {
        components.clear();
        hooks.clear();
    }
    // sort_unique collapses names declared more than once, so each component and hook yields one
    // node.
    sort_unique(components);
    for (const std::string& name : components) push_module_member(builder, node_kind::COMPONENT, module_qname, name);
    sort_unique(hooks);
    for (const std::string& name : hooks) push_module_member(builder, node_kind::HOOK, module_qname, name);

    std::vector<std::string_view> paths = route_tag_paths(text);
    const std::vector<std::string_view> object_paths = router_path_values(text);
    paths.insert(paths.end(), object_paths.begin(), object_paths.end());
    // Duplicates across the tag scan and the router-object scan collapse here, so each path yields
    // one route.
    sort_unique(paths);
    for (const std::string_view path : paths) {
        if (is_kept_route_path(path)) push_client_route(builder, path);
    }
    return finish_output(std::move(builder));
}

}  // namespace tarnwick
