#include "parsers/code/extractors/iac.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_yaml_infra(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_dockerfile_infra(std::string_view, std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
