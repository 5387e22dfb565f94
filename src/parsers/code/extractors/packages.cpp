/*
 * Decides whether a path names a package manifest by comparing the text after its last '/' exactly
 * against seven file names. A path with no '/' is compared whole.
 */
#include "parsers/code/extractors/packages.h"

#include <array>

namespace tarnwick {

bool is_package_manifest(std::string_view rel_path) {
    static constexpr std::array<std::string_view, 7> manifest_names{
        "go.mod", "Gemfile", "Cargo.toml", "package.json", "composer.json", "pyproject.toml",
        "requirements.txt"};
    const std::size_t slash = rel_path.rfind('/');
    // For "web/app/package.json" the name is "package.json"; a path ending in '/' leaves an empty
    // name, which matches nothing.
    const std::string_view name = slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
    for (const std::string_view manifest : manifest_names) {
        if (name == manifest) return true;
    }
    return false;
}

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_package_deps(std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
