// Text scanner: Configuration keys: environment reads in code, and keys defined by .env files,
// YAML files and Dockerfiles.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_env_reads(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_dotenv_keys(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_yaml_env_keys(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_dockerfile_env_keys(std::string_view text, NodeId module_id, RepoId repo);

}  // namespace tarnwick
