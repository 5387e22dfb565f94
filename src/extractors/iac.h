// Text scanner: Infrastructure resources of Kubernetes manifests, compose files and Dockerfiles.
#pragma once

#include <optional>
#include <string_view>

#include "extractors/extractor_output.h"
#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {

// Kubernetes resources and Compose services with the images they run. A
// resource whose name is a template (a Helm chart's
// {{ .Values.cartService.name }}) is none; its images are read all the same.
ExtractorOutput extract_yaml_infra(std::string_view text, NodeId module_id, RepoId repo);
// A Dockerfile builds the image of its folder: of the folder it lies in, or
// for one at the repository's root of `repo_folder`, the repository's own
// folder (as when the repository is built from its parent). Names written
// into the file name (api.Dockerfile, Dockerfile.prod) name the image of a
// root file; "image" where no name is known, none where a template
// expression stands in the name ({{cookiecutter.project_slug}}/Dockerfile).
// The built image references every image one of its stages is built FROM
// (not an earlier stage, not scratch, the empty image), each once, in name
// order. Where its name is the name of one of those images (a folder mongo
// holding FROM mongo:5), the built image is named by its folder and file
// ("mongo/Dockerfile"), apart from that base and referencing it.
ExtractorOutput extract_dockerfile_infra(std::string_view text, std::string_view rel_path,
                                         std::string_view repo_folder, NodeId module_id, RepoId repo);

// The resource "infra:{kind_text}:{name}" with its DEFINES edge from the
// module, unless this output holds it already. Returns its id either way.
NodeId emit_infra_resource(OutputBuilder& output, std::string_view kind_text, std::string_view name);

// The name of the image a reference names, as Dockerfiles, Kubernetes and
// Compose write it ([registry[:port]/]path[:tag][@digest]): the last part of
// its path, without its tag and digest. docker.io/library/nginx:1.25,
// localhost:5000/team/nginx:1 and nginx@sha256:... give nginx. Empty for a
// reference ending in a slash, for "scratch" (the reserved empty image, no
// image at all) and where a template expression ("{{ ... }}") stands in
// that name ({{ .Values.image }}, repo/{{ .Values.name }}:1); a template in
// the registry or the tag alone leaves the name known (repo/api:{{ .Values.tag }}
// gives api). Slashes, colons and '@' inside a template part nothing.
std::string_view image_short_name(std::string_view image);

}  // namespace tarnwick
