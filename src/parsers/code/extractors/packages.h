// Text scanner: Package manifests and the dependencies they declare.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

// The name after the last '/' is one of the seven manifest names go.mod,
// Gemfile, Cargo.toml, package.json, composer.json, pyproject.toml,
// requirements.txt (case-sensitive).
bool is_package_manifest(std::string_view rel_path);

ExtractorOutput extract_package_deps(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

}  // namespace tarnwick
