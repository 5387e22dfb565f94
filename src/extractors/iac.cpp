#include "extractors/iac.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "extractors/dockerfile_text.h"
#include "extractors/extractor_output.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"
#include "text/yaml_text.h"

namespace tarnwick {
namespace {

struct KubernetesKind {
    std::string_view value;
    std::string_view text;
};

constexpr std::array<KubernetesKind, 10> kubernetes_kinds{{
    {"Deployment", "deployment"},
    {"StatefulSet", "statefulset"},
    {"DaemonSet", "daemonset"},
    {"ReplicaSet", "replicaset"},
    {"Job", "job"},
    {"CronJob", "cronjob"},
    {"Service", "service"},
    {"Ingress", "ingress"},
    {"ConfigMap", "configmap"},
    {"Secret", "secret"},
}};

// Keys of a compose file that never name a service.
constexpr std::array<std::string_view, 17> compose_keys{
    "image",   "build",   "ports",   "labels",  "deploy",   "version",    "volumes",     "configs",    "secrets",
    "command", "restart", "logging", "services", "networks", "depends_on", "environment", "healthcheck"};

std::string infra_qname(std::string_view kind_text, std::string_view name) {
    std::string qname = "infra:";
    qname.append(kind_text).push_back(':');
    qname.append(name);
    return qname;
}

void push_reference(OutputBuilder& output, NodeId from, NodeId to) {
    output.output.edges.push_back(Edge{from, to, edge_category::INFRA_REFERENCES, output.confidence});
}

// Whether a text holds a template expression: a Helm chart's
// {{ .Values.cartService.name }}.
bool holds_template_expression(std::string_view text) { return text.find("{{") != npos; }

// The image resource of an image reference, referenced from `user` when
// the user is known.
void emit_image_reference(OutputBuilder& output, std::optional<NodeId> user, std::string_view image) {
    const std::string_view short_name = image_short_name(image);
    if (short_name.empty()) return;
    const NodeId image_id = emit_infra_resource(output, "image", short_name);
    if (user) push_reference(output, *user, image_id);
}

// The value of a YAML "image:" key where it names an image: its scalar as
// YAML reads it (image: &api registry/api:1 # pinned names registry/api:1).
// None for an alias (image: *api, the image its anchor named, read there)
// and an empty value.
std::optional<std::string_view> yaml_image_value(std::string_view text) {
    const auto value = yaml_scalar(text.substr(6));
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string_view> kubernetes_kind_text(std::string_view document) {
    std::string_view rest = document;
    while (const auto line = next_line(rest)) {
        const std::string_view text = trim_whitespace_start(*line);
        if (text.starts_with('-') || !text.starts_with("kind:")) continue;
        const auto value = yaml_scalar(text.substr(5));
        for (const KubernetesKind& kind : kubernetes_kinds) {
            if (value == kind.value) return kind.text;
        }
    }
    return std::nullopt;
}

// The first non-empty name: line inside the document's metadata block. A
// comment line, at any indentation, ends no block.
std::optional<std::string_view> metadata_name(std::string_view document) {
    bool in_block = false;
    std::size_t block_indent = 0;
    std::string_view rest = document;
    while (const auto line = next_line(rest)) {
        const std::string_view trimmed = trim_whitespace(*line);
        const std::size_t indent = indentation_of(*line);
        if (in_block) {
            if (trimmed.empty() || trimmed.starts_with('#')) continue;
            if (indent > block_indent) {
                if (!trimmed.starts_with("name:")) continue;
                const auto name = yaml_scalar(trimmed.substr(5));
                if (name && !name->empty()) return name;
                continue;
            }
            in_block = false;
        }
        if (trimmed.starts_with("metadata:")) {
            in_block = true;
            block_indent = indent;
        }
    }
    return std::nullopt;
}

// A document's resource and the images it runs. A name written as a
// template (a Helm chart's {{ .Values.cartService.name }}) names no
// resource; the images the document names are its images all the same.
void emit_kubernetes_document(OutputBuilder& output, std::string_view document) {
    const auto kind = kubernetes_kind_text(document);
    if (!kind) return;
    const auto name = metadata_name(document);
    if (!name) return;
    std::optional<NodeId> resource;
    if (!holds_template_expression(*name)) resource = emit_infra_resource(output, *kind, *name);
    std::vector<std::string_view> images;
    std::string_view rest = document;
    while (const auto line = next_line(rest)) {
        std::string_view text = trim_whitespace_start(*line);
        if (text.starts_with("- ")) text.remove_prefix(2);
        if (!text.starts_with("image:")) continue;
        const auto image = yaml_image_value(text);
        if (image && (*image)[0] != '{' && (*image)[0] != '[') images.push_back(*image);
    }
    for (const std::string_view image : images) emit_image_reference(output, resource, image);
}

void emit_kubernetes_documents(OutputBuilder& output, std::string_view text) {
    constexpr std::string_view separator = "\n---";
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t found = find_from(text, separator, start);
        const std::size_t end = found == npos ? text.size() : found;
        std::string_view document = text.substr(start, end - start);
        while (document.starts_with('\n')) document.remove_prefix(1);
        if (!document.empty()) emit_kubernetes_document(output, document);
        if (found == npos) break;
        start = found + separator.size();
    }
}

bool is_compose_service_key(std::string_view key) {
    if (key.empty() || key.size() > 128) return false;
    for (const char c : key) {
        if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
    }
    for (const std::string_view reserved : compose_keys) {
        if (key == reserved) return false;
    }
    return true;
}

// The service a line of the services map names: a key ("web:", quoted
// "db":, anchored web: &web) whose node, a block mapping, follows.
std::optional<std::string_view> compose_service_key(std::string_view trimmed) {
    const auto entry = yaml_mapping_entry(trimmed);
    if (!entry || !yaml_value_is_empty(entry->value) || !is_compose_service_key(entry->key)) return std::nullopt;
    return entry->key;
}

// The services of a Compose file's services map and the image each one runs.
// A comment line, at any indentation, ends no block.
void emit_compose_services(OutputBuilder& output, std::string_view text) {
    bool in_services = false;
    std::size_t services_indent = 0;
    std::optional<std::size_t> service_indent;
    std::optional<NodeId> current_service;
    std::string_view rest = text;
    while (const auto line = next_line(rest)) {
        const std::string_view trimmed = trim_whitespace(*line);
        const std::size_t indent = indentation_of(*line);
        if (!in_services) {
            if (yaml_key_opens_block(trimmed, "services")) {
                in_services = true;
                services_indent = indent;
            }
            continue;
        }
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        if (indent <= services_indent) {
            in_services = false;
            continue;
        }
        if (!service_indent || *service_indent == indent) {
            if (const auto key = compose_service_key(trimmed)) {
                current_service = emit_infra_resource(output, "service", *key);
                if (!service_indent) service_indent = indent;
                continue;
            }
        }
        if (!current_service || !trimmed.starts_with("image:")) continue;
        const auto image = yaml_image_value(trimmed);
        if (image && (*image)[0] != '$') emit_image_reference(output, *current_service, *image);
    }
}

// The names of the images a Dockerfile's stages are built from, each once,
// sorted (scratch, the empty image, is none).
std::vector<std::string> base_image_names(std::string_view text) {
    std::vector<std::string> names;
    for (const std::string& image : dockerfile_base_images(text)) {
        const std::string_view short_name = image_short_name(image);
        if (!short_name.empty()) names.emplace_back(short_name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Where a Dockerfile lies: the name of the folder holding it (for a file at
// the root, the repository's own folder; empty where none is known) and its
// file name as written.
struct DockerfilePlace {
    std::string folder;
    std::string file;
    bool at_root = false;
};

DockerfilePlace dockerfile_place(std::string_view rel_path, std::string_view repo_folder) {
    std::string path(rel_path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    const std::string_view slashed = path;
    const std::size_t last_slash = slashed.rfind('/');
    const std::string file(last_slash == npos ? slashed : slashed.substr(last_slash + 1));
    if (last_slash != npos) {
        const std::string_view directory = slashed.substr(0, last_slash);
        const std::size_t parent_slash = directory.rfind('/');
        const std::string_view parent = parent_slash == npos ? directory : directory.substr(parent_slash + 1);
        if (!parent.empty() && parent != ".") return {std::string(parent), file, false};
    }
    return {std::string(repo_folder), file, true};
}

// The image name a Dockerfile builds: its folder, except that a file at the
// root names it around "dockerfile" (web.dockerfile, Dockerfile.prod) when
// it can; "image" where no name is known.
std::string dockerfile_own_name(const DockerfilePlace& place) {
    if (!place.at_root) return place.folder;
    const std::string file = ascii_lower(place.file);
    constexpr std::string_view suffix = ".dockerfile";
    constexpr std::string_view prefix = "dockerfile.";
    if (file.size() > 10 && file.ends_with(suffix)) return file.substr(0, file.size() - suffix.size());
    if (file.size() > 10 && file.starts_with(prefix)) return file.substr(prefix.size());
    if (!place.folder.empty()) return place.folder;
    return "image";
}

// The name of the image a Dockerfile builds where its own name is its base
// image's (a folder mongo holding FROM mongo:5): its folder and file name,
// "mongo/Dockerfile". No image reference's name (cut after its last '/')
// and no other built image's (one folder or file name) holds a '/', so the
// built image meets neither and keeps its edge to the base.
std::string name_apart_from_base(const DockerfilePlace& place) {
    if (place.folder.empty()) return place.file;
    return place.folder + "/" + place.file;
}

}  // namespace

NodeId emit_infra_resource(OutputBuilder& output, std::string_view kind_text, std::string_view name) {
    const std::string qname = infra_qname(kind_text, name);
    // The call's key set holds the qualified name of every resource made, so
    // "already in this output" is one lookup however large the manifest.
    if (!claim_key(output, qname)) return node_id("code", output.repo, node_kind::INFRA_RESOURCE, qname);
    const NodeId id = push_node(output, node_kind::INFRA_RESOURCE, name, qname);
    push_module_edge(output, id, edge_category::DEFINES);
    return id;
}

std::string_view image_short_name(std::string_view image) {
    if (image == "scratch") return {};
    std::size_t name_start = 0;
    std::size_t tag_start = npos;  // the name's tag, once its ':' is seen
    bool templated_name = false;
    std::size_t pos = 0;
    while (pos < image.size()) {
        if (starts_at(image, pos, "{{")) {
            if (tag_start == npos) templated_name = true;
            const std::size_t close = find_from(image, "}}", pos + 2);
            pos = close == npos ? image.size() : close + 2;
            continue;
        }
        const char c = image[pos];
        if (c == '@') break;  // the digest
        if (c == '/') {
            // What came before was the registry (a ':' there its port) or
            // a part of the path.
            name_start = pos + 1;
            tag_start = npos;
            templated_name = false;
        } else if (c == ':' && tag_start == npos) {
            tag_start = pos;
        }
        ++pos;
    }
    if (templated_name) return {};
    return image.substr(name_start, std::min(tag_start, pos) - name_start);
}

ExtractorOutput extract_yaml_infra(std::string_view text, NodeId module_id, RepoId repo) {
    OutputBuilder output = start_output(module_id, repo, Confidence::Medium);
    emit_kubernetes_documents(output, text);
    emit_compose_services(output, text);
    return finish_output(std::move(output));
}

ExtractorOutput extract_dockerfile_infra(std::string_view text, std::string_view rel_path,
                                         std::string_view repo_folder, NodeId module_id, RepoId repo) {
    OutputBuilder output = start_output(module_id, repo, Confidence::Medium);
    const DockerfilePlace place = dockerfile_place(rel_path, repo_folder);
    std::string own_name = dockerfile_own_name(place);
    if (own_name.empty()) return finish_output(std::move(output));
    const std::vector<std::string> bases = base_image_names(text);
    if (holds_template_expression(own_name)) {
        // A folder a project template names ({{cookiecutter.project_slug}})
        // names no image; the images its stages are built from are images
        // all the same.
        for (const std::string& base : bases) emit_infra_resource(output, "image", base);
        return finish_output(std::move(output));
    }
    if (std::binary_search(bases.begin(), bases.end(), own_name)) own_name = name_apart_from_base(place);
    const NodeId own = emit_infra_resource(output, "image", own_name);
    for (const std::string& base : bases) {
        if (base != own_name) push_reference(output, own, emit_infra_resource(output, "image", base));
    }
    return finish_output(std::move(output));
}

}  // namespace tarnwick
