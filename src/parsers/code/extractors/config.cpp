#include "parsers/code/extractors/config.h"

namespace tarnwick {

// Finds nothing until this family's scanner lands.
ExtractorOutput extract_env_reads(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_dotenv_keys(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_yaml_env_keys(std::string_view, NodeId, RepoId) { return {}; }
ExtractorOutput extract_dockerfile_env_keys(std::string_view, NodeId, RepoId) { return {}; }

}  // namespace tarnwick
