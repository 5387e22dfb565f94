// Text scanner: Infrastructure resources of Kubernetes manifests, compose files and Dockerfiles.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_yaml_infra(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_dockerfile_infra(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

}  // namespace tarnwick
