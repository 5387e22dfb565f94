// Text scanner: Infrastructure resources of Kubernetes manifests, compose files and Dockerfiles.
#pragma once

#include <optional>
#include <string_view>

#include "extractors/extractor_output.h"
#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {

ExtractorOutput extract_yaml_infra(std::string_view text, NodeId module_id, RepoId repo);
// A Dockerfile builds the image of its folder: of the folder it lies in, or
// for one at the repository's root of `repo_folder`, the repository's own
// folder (as when the repository is built from its parent). Names written
// into the file name (api.Dockerfile, Dockerfile.prod) name the image of a
// root file; "image" where no name is known. The built image references
// every image one of its stages is built FROM (not an earlier stage), each
// once, in name order. Where its name is the name of one of those images (a
// folder mongo holding FROM mongo:5), the built image is named by its folder
// and file ("mongo/Dockerfile"), apart from that base and referencing it.
ExtractorOutput extract_dockerfile_infra(std::string_view text, std::string_view rel_path,
                                         std::string_view repo_folder, NodeId module_id, RepoId repo);

// The resource "infra:{kind_text}:{name}" with its DEFINES edge from the
// module, unless this output holds it already. Returns its id either way.
NodeId emit_infra_resource(OutputBuilder& output, std::string_view kind_text, std::string_view name);

// The text before the first colon, then of that the part after the last
// slash: library/nginx:1.25 gives nginx (possibly empty).
std::string_view image_short_name(std::string_view image);

}  // namespace tarnwick
