#include "extractors/vue.h"

#include "extractors/code_text.h"
#include "extractors/ui_scan.h"

namespace tarnwick {
namespace {

std::optional<std::string> file_component_name(std::string_view rel_path) {
    if (!rel_path.ends_with(".vue")) return std::nullopt;
    std::string path(rel_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string_view name = std::string_view(path).substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.size() <= 4) return std::nullopt;
    return std::string(name.substr(0, name.size() - 4));
}

std::vector<std::string> define_component_names(std::string_view text) {
    std::vector<std::string> names;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace_start(*raw);
        std::optional<std::string_view> candidate;
        if (line.starts_with("export const ")) {
            candidate = js_identifier_prefix(line.substr(13));
        } else if (line.starts_with("const ")) {
            candidate = js_identifier_prefix(line.substr(6));
        }
        if (candidate && line.find("defineComponent(") != npos) names.emplace_back(*candidate);
    }
    return names;
}

bool names_vue(std::string_view module) { return names_package_family(module, "vue"); }

}  // namespace

std::optional<std::string_view> vue_identifier_prefix(std::string_view text) { return js_identifier_prefix(text); }

ExtractorOutput extract_vue(std::string_view text, std::string_view rel_path, std::string_view module_qname,
                            NodeId module_id, RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const std::optional<std::string> file_component = file_component_name(rel_path);
    if (file_component) push_module_member(builder, node_kind::COMPONENT, module_qname, *file_component);
    std::vector<std::string> components = define_component_names(text);
    sort_unique(components);
    for (const std::string& name : components) push_module_member(builder, node_kind::COMPONENT, module_qname, name);
    // A "use" function is Vue's composable only in a single-file component
    // or a script that imports Vue; elsewhere it is another framework's (a
    // React hook) or nobody's.
    std::vector<std::string> composables = use_function_names(text);
    if (!composables.empty() && !file_component && !imports_module(text, names_vue)) composables.clear();
    sort_unique(composables);
    for (const std::string& name : composables) push_module_member(builder, node_kind::COMPOSABLE, module_qname, name);

    std::vector<std::string_view> paths = router_path_values(text);
    sort_unique(paths);
    for (const std::string_view path : paths) {
        if (path.find("${") != npos) continue;
        push_client_route(builder, path.starts_with("/") ? std::string(path) : "/" + std::string(path));
    }
    return finish_output(std::move(builder));
}

}  // namespace tarnwick
