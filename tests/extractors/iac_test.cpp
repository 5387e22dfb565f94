#include "extractors/iac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/build.h"
#include "extractors/dockerfile_text.h"
#include "extractors/output_qnames.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 8;
constexpr NodeId module_id = 99;
using Names = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

NodeId infra_id(std::string_view qname) { return node_id("code", repo, node_kind::INFRA_RESOURCE, qname); }

// The INFRA_REFERENCES edges as (from qname, to qname), and a check that
// every other edge is the DEFINES edge of one node, in node order.
Pairs references_of(const ExtractorOutput& output) {
    Pairs refs;
    std::vector<NodeId> defined;
    for (const Edge& edge : output.edges) {
        EXPECT_EQ(edge.confidence, Confidence::Medium);
        if (edge.category == edge_category::DEFINES) {
            EXPECT_EQ(edge.from, module_id);
            defined.push_back(edge.to);
        } else {
            EXPECT_EQ(edge.category, edge_category::INFRA_REFERENCES);
            refs.emplace_back(output.nav.qnames.at(edge.from), output.nav.qnames.at(edge.to));
        }
    }
    std::vector<NodeId> nodes;
    for (const Node& node : output.nodes) nodes.push_back(node.id);
    EXPECT_EQ(defined, nodes);
    return refs;
}

TEST(InfraResources, KubernetesManifest) {
    const std::string text =
        "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\nspec:\n  template:\n    spec:\n"
        "      containers:\n        - name: api\n          image: registry/team/api:1.4\n"
        "        - name: cache\n          image: \"redis:7\"\n"
        "---\napiVersion: v1\nkind: Service\nmetadata:\n  name: api\n"
        "---\n\nkind: ConfigMap\nmetadata:\n  name: settings\n";
    const ExtractorOutput output = extract_yaml_infra(text, module_id, repo);
    EXPECT_EQ(output_qnames(output), (Names{"infra:deployment:api", "infra:image:api", "infra:image:redis",
                                            "infra:service:api", "infra:configmap:settings"}));
    EXPECT_EQ(references_of(output), (Pairs{{"infra:deployment:api", "infra:image:api"},
                                            {"infra:deployment:api", "infra:image:redis"}}));
    EXPECT_EQ(output.nav.names.at(infra_id("infra:deployment:api")), "api");
    EXPECT_EQ(output.nav.parents.at(infra_id("infra:image:redis")), module_id);
}

TEST(InfraResources, KubernetesDocumentCases) {
    struct Case {
        std::string text;
        Names nodes;
    };
    const Case cases[] = {
        {"kind: Pod\nmetadata:\n  name: p\n", {}},
        {"kind: Namespace\n---\nkind: Job\nmetadata:\n  name: j\n", {"infra:job:j"}},
        {"- kind: Deployment\nmetadata:\n  name: d\n", {}},
        {"kind: Other\nkind: 'CronJob'\nmetadata:\n  name: c\n", {"infra:cronjob:c"}},
        {"kind: Secret\n", {}},  // no name
        {"kind: Secret\nname: top\nmetadata:\n  labels:\n    name: lbl\n  name: real\n", {"infra:secret:lbl"}},
        {"kind: Secret\nmetadata:\n  name: ''\n\n  name: second\n", {"infra:secret:second"}},
        {"kind: Secret\nmetadata:\nname: outside\n", {}},
        {"kind: Ingress\nmetadata:\n  name: i\nspec:\n  image: {{ .Values.image }}\n  image: [a]\n"
         "  image: ${IMAGE}\n",
         {"infra:ingress:i", "infra:image:${IMAGE}"}},
        {"kind: Job\nmetadata:\n  name: j\nimage: shared/\n", {"infra:job:j"}},  // empty short name
        {"", {}},
        {"\n---\n---", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(output_qnames(extract_yaml_infra(c.text, module_id, repo)), c.nodes) << c.text;
}

TEST(InfraResources, ComposeServices) {
    const std::string text =
        "version: '3'\nservices:\n  web:\n    build: .\n    image: nginx:1.25\n  db:\n    image: postgres:16\n"
        "  volumes:\n    image: not-a-service\n  my.svc:\n  " +
        std::string(129, 's') + ":\n  cache:\n    image: ${IMAGE}\nvolumes:\n  data:\n";
    const ExtractorOutput output = extract_yaml_infra(text, module_id, repo);
    EXPECT_EQ(output_qnames(output), (Names{"infra:service:web", "infra:image:nginx", "infra:service:db",
                                            "infra:image:postgres", "infra:image:not-a-service",
                                            "infra:service:cache"}));
    // A reserved key is not a service: its image stays with the service before it.
    EXPECT_EQ(references_of(output), (Pairs{{"infra:service:web", "infra:image:nginx"},
                                            {"infra:service:db", "infra:image:postgres"},
                                            {"infra:service:db", "infra:image:not-a-service"}}));
}

TEST(InfraResources, KubernetesServiceAndComposeServiceMeet) {
    const std::string text =
        "kind: Service\nmetadata:\n  name: web\n---\nservices:\n  web:\n    image: nginx\n    image: nginx\n";
    const ExtractorOutput output = extract_yaml_infra(text, module_id, repo);
    EXPECT_EQ(output_qnames(output), (Names{"infra:service:web", "infra:image:nginx"}));
    // References are not deduplicated.
    EXPECT_EQ(references_of(output),
              (Pairs{{"infra:service:web", "infra:image:nginx"}, {"infra:service:web", "infra:image:nginx"}}));
}

TEST(InfraResources, DockerfileOwnNameAndBase) {
    struct Case {
        std::string path;
        std::string text;
        Names nodes;
        std::string repo_folder = {};
    };
    const Case cases[] = {
        {"services/api/Dockerfile", "FROM alpine:3.19 AS build\nFROM debian\n",
         {"infra:image:api", "infra:image:alpine", "infra:image:debian"}},
        {"worker.Dockerfile", "", {"infra:image:worker"}},
        {"Dockerfile.prod", "", {"infra:image:prod"}},
        {"Dockerfile", "# no base\nRUN x", {"infra:image:image"}},
        {"docker/Dockerfile.api", "", {"infra:image:docker"}},
        {"docker\\Dockerfile.api", "", {"infra:image:docker"}},
        {"./Dockerfile.Dev", "", {"infra:image:dev"}},
        {".dockerfile", "FROM node:20", {}},
        {"dockerfile.", "FROM node:20", {}},
        {"node/Dockerfile", "FROM node:20", {"infra:image:node/Dockerfile", "infra:image:node"}},
        {"Dockerfile", "  from node:18 # lower case", {"infra:image:image", "infra:image:node"}},
        {"Dockerfile", "FROM\tnode:18", {"infra:image:image", "infra:image:node"}},
        {"build/Dockerfile", "FROM alpine\u00a0AS build", {"infra:image:build", "infra:image:alpine"}},
        {"build/Dockerfile", "FROM\u2003--platform=x\u00a0golang:1.22\u00a0AS b", {"infra:image:build", "infra:image:golang"}},
        {"Dockerfile", "FROM --platform=$BUILDPLATFORM golang:1.22 AS build", {"infra:image:image", "infra:image:golang"}},
        {"Dockerfile", "FROM --platform=linux/amd64 node:20", {"infra:image:image", "infra:image:node"}},
        // Only options: no base for that stage; the next stage has one.
        {"Dockerfile", "FROM --platform=linux/amd64\nFROM node:20", {"infra:image:image", "infra:image:node"}},
        {"Dockerfile", "FROM --platform=linux/amd64", {"infra:image:image"}},
        {"Dockerfile", "FROM registry.io/", {"infra:image:image"}},
        // A root Dockerfile builds its repository's folder; a nested one and
        // one that names its image keep their names.
        {"Dockerfile", "FROM golang:1.22", {"infra:image:cartservice", "infra:image:golang"}, "cartservice"},
        {"./Dockerfile", "", {"infra:image:cartservice"}, "cartservice"},
        {"dockerfile", "", {"infra:image:cartservice"}, "cartservice"},
        {"deploy/Dockerfile", "FROM golang:1.22", {"infra:image:deploy", "infra:image:golang"}, "cartservice"},
        {"web.dockerfile", "FROM nginx", {"infra:image:web", "infra:image:nginx"}, "cartservice"},
        {"Dockerfile.prod", "", {"infra:image:prod"}, "cartservice"},
        {".dockerfile", "FROM node:20", {}, "cartservice"},
        {"Dockerfile", "FROM golang:1.22", {"infra:image:golang/Dockerfile", "infra:image:golang"}, "golang"},
        {"Dockerfile", "", {"infra:image:image"}, ""},
    };
    for (const Case& c : cases) {
        const ExtractorOutput output = extract_dockerfile_infra(c.text, c.path, c.repo_folder, module_id, repo);
        EXPECT_EQ(output_qnames(output), c.nodes) << c.path << " | " << c.text << " | " << c.repo_folder;
        Pairs expected;
        for (std::size_t i = 1; i < c.nodes.size(); ++i) expected.emplace_back(c.nodes[0], c.nodes[i]);
        EXPECT_EQ(references_of(output), expected) << c.path << " | " << c.text;
    }
}

// A Dockerfile builds the image named after its folder; where that is the
// name of the image it is built from, the built image takes its folder and
// file name instead, so the two stay apart with the edge between them. Every
// other image keeps its name.
TEST(InfraResources, BuiltImageStaysApartFromABaseOfTheSameName) {
    struct Case {
        std::string path;
        std::string repo_folder;
        std::string text;
        std::string built;
        std::string base;
    };
    const Case cases[] = {
        // Built per service and built from the parent: one name either way.
        {"Dockerfile", "mongo", "FROM mongo:5\nCOPY init.js /docker-entrypoint-initdb.d/", "mongo/Dockerfile", "mongo"},
        {"mongo/Dockerfile", "demo", "FROM mongo:5", "mongo/Dockerfile", "mongo"},
        {"Dockerfile", "web", "FROM node:20", "web", "node"},
        {"web/Dockerfile", "demo", "FROM node:20", "web", "node"},
        {"services/redis/Dockerfile", "", "FROM docker.io/library/redis:7-alpine AS base", "redis/Dockerfile", "redis"},
        {"services\\redis\\Dockerfile", "", "FROM redis", "redis/Dockerfile", "redis"},
        {"fluentd/Dockerfile.prod", "", "FROM fluent/fluentd:v1.16", "fluentd/Dockerfile.prod", "fluentd"},
        {"Dockerfile.prod", "fluentd", "FROM fluent/fluentd:v1.16", "prod", "fluentd"},
        {"rabbitmq.dockerfile", "brokers", "FROM rabbitmq:3-management", "brokers/rabbitmq.dockerfile", "rabbitmq"},
        {"./Dockerfile", "rabbitmq", "from rabbitmq", "rabbitmq/Dockerfile", "rabbitmq"},
        {"Dockerfile", "", "FROM image", "Dockerfile", "image"},
        // Names that differ in any byte do not meet.
        {"Mongo/Dockerfile", "", "FROM mongo", "Mongo", "mongo"},
        {"mongo/Dockerfile", "", "FROM mongo-express", "mongo", "mongo-express"},
        {"mongo/Dockerfile", "", "FROM mongodb/mongodb-community-server", "mongo", "mongodb-community-server"},
        // A stage built from an earlier stage adds no base.
        {"mongo/Dockerfile", "", "FROM golang AS build\nFROM build", "mongo", "golang"},
    };
    for (const Case& c : cases) {
        const ExtractorOutput output = extract_dockerfile_infra(c.text, c.path, c.repo_folder, module_id, repo);
        const std::string built = "infra:image:" + c.built;
        const std::string base = "infra:image:" + c.base;
        EXPECT_EQ(output_qnames(output), (Names{built, base})) << c.path << " | " << c.repo_folder;
        EXPECT_EQ(references_of(output), (Pairs{{built, base}})) << c.path << " | " << c.repo_folder;
        EXPECT_EQ(output.nav.names.at(infra_id(built)), c.built);
    }
    // A folder named by a template names no image; its base is one all the
    // same, with no reference. Beside it the same file in a plain folder.
    const ExtractorOutput templated =
        extract_dockerfile_infra("FROM python:3.12\n", "{{cookiecutter.project_slug}}/Dockerfile", "", module_id, repo);
    EXPECT_EQ(output_qnames(templated), Names{"infra:image:python"});
    EXPECT_EQ(references_of(templated), Pairs{});
    const ExtractorOutput plain = extract_dockerfile_infra("FROM python:3.12\n", "shop/Dockerfile", "", module_id, repo);
    EXPECT_EQ(output_qnames(plain), (Names{"infra:image:shop", "infra:image:python"}));
    EXPECT_EQ(references_of(plain), (Pairs{{"infra:image:shop", "infra:image:python"}}));
    // Without a base the image keeps its folder's name.
    EXPECT_EQ(output_qnames(extract_dockerfile_infra("RUN true", "mongo/Dockerfile", "", module_id, repo)),
              Names{"infra:image:mongo"});
}

// A Dockerfile, the image it builds and the images its stages are built
// from, in name order.
struct StageBasesCase {
    std::string path;
    std::string text;
    std::string built;
    Names bases;
};

// Each Dockerfile's output: its built image, then each base, each
// referenced from the built image.
void expect_stage_bases(std::span<const StageBasesCase> cases) {
    for (const StageBasesCase& c : cases) {
        const ExtractorOutput output = extract_dockerfile_infra(c.text, c.path, "", module_id, repo);
        const std::string built = "infra:image:" + c.built;
        Names nodes{built};
        Pairs references;
        for (const std::string& base : c.bases) {
            nodes.push_back("infra:image:" + base);
            references.emplace_back(built, "infra:image:" + base);
        }
        EXPECT_EQ(output_qnames(output), nodes) << c.path << " | " << c.text;
        EXPECT_EQ(references_of(output), references) << c.path << " | " << c.text;
    }
}

// A Dockerfile of several stages references the image of every stage that
// is built from an image, not from an earlier stage: each once, in name
// order. The built image takes its folder and file name where any of them
// has its name. ARG defaults written before the first FROM stand in the
// FROM lines; continued lines are joined and a digest is dropped as a tag.
TEST(InfraResources, EveryStagesBaseImage) {
    const std::string go_build = "FROM golang:1.22 AS build\nWORKDIR /src\nRUN go build -o /app .\n";
    const StageBasesCase cases[] = {
        // The final base named like the folder, beside a folder named otherwise.
        {"mongo/Dockerfile", go_build + "FROM mongo:5\nCOPY --from=build /app /app\n", "mongo/Dockerfile",
         {"golang", "mongo"}},
        {"api/Dockerfile", go_build + "FROM mongo:5\nCOPY --from=build /app /app\n", "api", {"golang", "mongo"}},
        {"mongo/Dockerfile", "FROM mongo:5\n", "mongo/Dockerfile", {"mongo"}},
        {"api/Dockerfile", go_build + "FROM gcr.io/distroless/static\n", "api", {"golang", "static"}},
        // A stage used as a base, its name in any case; a name used before
        // its stage is an image; the same image twice is one reference.
        {"api/Dockerfile", "FROM node:20 AS Deps\nFROM DEPS AS build\nFROM deps\n", "api", {"node"}},
        {"api/Dockerfile", "FROM node:20 AS deps\nFROM deps:1\n", "api", {"deps", "node"}},
        {"api/Dockerfile", "FROM build\nFROM golang AS build\n", "api", {"build", "golang"}},
        {"api/Dockerfile", "FROM node:20 AS a\nFROM node:18 AS b\nFROM nginx\nFROM node\n", "api", {"nginx", "node"}},
        // Options before the image.
        {"api/Dockerfile", "FROM --platform=$BUILDPLATFORM golang:1.22 AS b\nFROM --platform=$TARGETPLATFORM alpine\n",
         "api", {"alpine", "golang"}},
        // ARG defaults before the first FROM; none without a default.
        {"api/Dockerfile", "ARG BASE=mongo:5\nFROM ${BASE}\n", "api", {"mongo"}},
        {"mongo/Dockerfile", "ARG BASE=mongo:5\nFROM $BASE\n", "mongo/Dockerfile", {"mongo"}},
        {"api/Dockerfile", "ARG BASE\nFROM ${BASE}\n", "api", {}},
        {"api/Dockerfile", "FROM ${BASE}\n", "api", {}},
        {"api/Dockerfile", "FROM ${BASE:-node:20}\n", "api", {"node"}},
        {"api/Dockerfile", "ARG BASE=alpine\nFROM ${BASE:-node:20}\n", "api", {"alpine"}},
        {"api/Dockerfile", "ARG GO=1.22\nFROM golang:${GO}-alpine\n", "api", {"golang"}},
        {"api/Dockerfile", "FROM golang:${GO}\n", "api", {"golang"}},
        {"api/Dockerfile", "ARG REGISTRY=docker.io/library\nARG IMAGE=${REGISTRY}/redis:7\nFROM ${IMAGE}\n", "api",
         {"redis"}},
        {"api/Dockerfile", "FROM node:20\nARG BASE=mongo:5\nFROM ${BASE}\n", "api", {"node"}},
        // Continued lines, comments between them, and the escape directive.
        {"api/Dockerfile", "FROM \\\n    golang:1.22 AS build\n", "api", {"golang"}},
        {"api/Dockerfile", "FROM golang:1.22 \\\n  AS build\nFROM alpine\n", "api", {"alpine", "golang"}},
        {"api/Dockerfile", "FROM \\  \r\n# the compiler\n\n  golang:1.22\n", "api", {"golang"}},
        {"api/Dockerfile", "# escape=`\nFROM `\n  golang:1.22\n", "api", {"golang"}},
        {"api/Dockerfile", "FROM golang:1.22\n", "api", {"golang"}},
        // A digest is dropped as a tag.
        {"api/Dockerfile", "FROM mongo@sha256:0123abcd\n", "api", {"mongo"}},
        {"mongo/Dockerfile", "FROM mongo:5@sha256:0123abcd\n", "mongo/Dockerfile", {"mongo"}},
        {"api/Dockerfile", "FROM mongo:5\n", "api", {"mongo"}},
    };
    expect_stage_bases(cases);
}

// What a Dockerfile names no image: scratch, the reserved empty image; a
// registry's host and port; the lines of a here-document, which are a
// file's or a script's text, never instructions. Each beside its right
// neighbour: a real final base, a registry without a port, a real FROM
// after the here-document.
TEST(InfraResources, DockerfileBasesWithoutScratchPortsOrHereDocuments) {
    const std::string go_build = "FROM golang:1.22 AS build\nRUN go build -o /app .\n";
    const std::string copy_app = "COPY --from=build /app /app\n";
    const StageBasesCase cases[] = {
        {"api/Dockerfile", go_build + "FROM scratch\n" + copy_app, "api", {"golang"}},
        {"api/Dockerfile", go_build + "FROM alpine:3.19\n" + copy_app, "api", {"alpine", "golang"}},
        {"api/Dockerfile", "FROM scratch\nCOPY app /app\n", "api", {}},
        {"api/Dockerfile", "ARG BASE=scratch\nFROM ${BASE}\n", "api", {}},
        {"api/Dockerfile", "ARG BASE=busybox\nFROM ${BASE}\n", "api", {"busybox"}},
        {"web/Dockerfile", "FROM localhost:5000/team/api:1\n", "web", {"api"}},
        {"web/Dockerfile", "FROM localhost/team/api:1\n", "web", {"api"}},
        {"web/Dockerfile", "ARG REG=registry.local:5000\nFROM ${REG}/team/api:1\n", "web", {"api"}},
        {"web/Dockerfile", "ARG REG=registry.local\nFROM ${REG}/team/api:1\n", "web", {"api"}},
        {"web/Dockerfile", "FROM registry.local:5000/team/web:1\n", "web/Dockerfile", {"web"}},
        {"db/Dockerfile",
         "FROM postgres:16\nCOPY <<EOF /docker-entrypoint-initdb.d/init.sql\nSELECT name\nFROM users;\nEOF\n",
         "db", {"postgres"}},
        {"web/Dockerfile", go_build + "RUN <<EOF\ncat > nginx.conf <<CONF\nFROM nginx\nCONF\nEOF\nFROM alpine\n",
         "web", {"alpine", "golang"}},
        {"web/Dockerfile", go_build + "RUN cat nginx.conf\nFROM nginx\n", "web", {"golang", "nginx"}},
    };
    expect_stage_bases(cases);
}

// A Helm chart's names and images written as templates name no resource and
// no image; a template in an image's registry or tag alone leaves its name.
// A registry with a port, a digest, an anchor and an alias are read as in a
// Dockerfile: each row beside its plain neighbour.
TEST(InfraResources, KubernetesAndComposeImageNames) {
    const auto deployment = [](std::string_view name, std::string_view image) {
        return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: " + std::string(name) +
               "\nspec:\n  template:\n    spec:\n      containers:\n        - name: server\n          image: " +
               std::string(image) + "\n";
    };
    const auto compose = [](std::string_view image) {
        return "services:\n  web:\n    image: " + std::string(image) + "\n    ports: [\"80:80\"]\n";
    };
    struct Case {
        std::string text;
        Names nodes;
        Pairs references;
    };
    const Case cases[] = {
        // Helm names and images, beside plain ones.
        {deployment("{{ .Values.cartService.name }}",
                    "{{ .Values.images.repository }}/{{ .Values.cartService.name }}:{{ .Values.images.tag }}"),
         {}, {}},
        {deployment("cartservice", "gcr.io/demo/cartservice:v1"),
         {"infra:deployment:cartservice", "infra:image:cartservice"},
         {{"infra:deployment:cartservice", "infra:image:cartservice"}}},
        {deployment("\"{{ .Release.Name }}-redis\"", "redis:7"), {"infra:image:redis"}, {}},
        {deployment("cartservice", "\"gcr.io/demo/cartservice:{{ .Values.tag }}\""),
         {"infra:deployment:cartservice", "infra:image:cartservice"},
         {{"infra:deployment:cartservice", "infra:image:cartservice"}}},
        {deployment("cartservice", "gcr.io/{{ .Values.project }}/{{ .Values.image }}:v1"),
         {"infra:deployment:cartservice"}, {}},
        // A registry with a port, a digest, scratch.
        {deployment("api", "localhost:5000/team/api:1"), {"infra:deployment:api", "infra:image:api"},
         {{"infra:deployment:api", "infra:image:api"}}},
        {deployment("api", "registry.local:5000/api@sha256:0123abcd"), {"infra:deployment:api", "infra:image:api"},
         {{"infra:deployment:api", "infra:image:api"}}},
        {deployment("job", "bash@sha256:0123abcd"), {"infra:deployment:job", "infra:image:bash"},
         {{"infra:deployment:job", "infra:image:bash"}}},
        {deployment("job", "bash:5.2"), {"infra:deployment:job", "infra:image:bash"},
         {{"infra:deployment:job", "infra:image:bash"}}},
        {deployment("job", "scratch"), {"infra:deployment:job"}, {}},
        // An anchored image is read; an alias names the image its anchor read.
        {deployment("api", "&api registry.local:5000/team/api:1") + "        - name: copy\n          image: *api\n",
         {"infra:deployment:api", "infra:image:api"}, {{"infra:deployment:api", "infra:image:api"}}},
        {compose("registry.local:5000/team/web:2"), {"infra:service:web", "infra:image:web"},
         {{"infra:service:web", "infra:image:web"}}},
        {compose("registry.local/team/web:2"), {"infra:service:web", "infra:image:web"},
         {{"infra:service:web", "infra:image:web"}}},
        {compose("postgres@sha256:0123abcd"), {"infra:service:web", "infra:image:postgres"},
         {{"infra:service:web", "infra:image:postgres"}}},
        {compose("&db postgres:16"), {"infra:service:web", "infra:image:postgres"},
         {{"infra:service:web", "infra:image:postgres"}}},
        {compose("*db"), {"infra:service:web"}, {}},
        {compose("\"{{ .Values.web.image }}\""), {"infra:service:web"}, {}},
    };
    for (const Case& c : cases) {
        const ExtractorOutput output = extract_yaml_infra(c.text, module_id, repo);
        EXPECT_EQ(output_qnames(output), c.nodes) << c.text;
        EXPECT_EQ(references_of(output), c.references) << c.text;
    }
}

// Kubernetes and Compose values, keys and headers read as YAML ends them: a
// plain value before its comment, a node's anchor and tag no part of it, a
// quoted key its text, a comment line no end of a block. Each YAML shape
// stands beside its plain form.
TEST(InfraResources, YamlValuesAsYamlEndsThem) {
    const auto deployment = [](std::string_view kind, std::string_view name, std::string_view image) {
        return "apiVersion: apps/v1\nkind: " + std::string(kind) + "\nmetadata:\n  name: " + std::string(name) +
               "\nspec:\n  template:\n    spec:\n      containers:\n        - name: server\n          image: " +
               std::string(image) + "\n";
    };
    const Names deployed = {"infra:deployment:web", "infra:image:nginx"};
    const Pairs deployed_refs = {{"infra:deployment:web", "infra:image:nginx"}};
    const Names composed = {"infra:service:web", "infra:image:nginx", "infra:service:db", "infra:image:postgres"};
    const Pairs composed_refs = {{"infra:service:web", "infra:image:nginx"},
                                 {"infra:service:db", "infra:image:postgres"}};
    struct Case {
        std::string text;
        Names nodes;
        Pairs references;
    };
    const Case cases[] = {
        // Kubernetes: a comment after the image, the kind, the name.
        {deployment("Deployment", "web", "nginx # pinned"), deployed, deployed_refs},
        {deployment("Deployment", "web", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "web", "nginx:1.25\t# pinned"), deployed, deployed_refs},
        {deployment("Deployment", "web", "\"nginx:1.25\" # pinned"), deployed, deployed_refs},
        {deployment("Deployment", "web", "nginx:1.25#pinned"), deployed, deployed_refs},
        {deployment("Deployment # app", "web", "nginx"), deployed, deployed_refs},
        {deployment("&k Deployment", "web", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "web # the app", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "&n web", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "!!str web", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "'web' # quoted", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "web#1", "nginx"), {"infra:deployment:web#1", "infra:image:nginx"},
         {{"infra:deployment:web#1", "infra:image:nginx"}}},
        // A name or image that is only a comment, an anchor or an alias names nothing.
        {deployment("Deployment", "# none\n  name: web", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "&n\n  name: web", "nginx"), deployed, deployed_refs},
        {deployment("Deployment", "web", "# none"), {"infra:deployment:web"}, {}},
        {deployment("Deployment", "web", "&"), {"infra:deployment:web"}, {}},
        {"kind: Deployment\nmetadata:\n  name: web\nimage: &", {"infra:deployment:web"}, {}},
        {deployment("Deployment", "web", "*img"), {"infra:deployment:web"}, {}},
        {deployment("Deployment", "web", "\"nginx"), {"infra:deployment:web"}, {}},
        // A comment line, at any indentation, ends no metadata block.
        {"kind: Deployment\nmetadata:\n# the name\n  name: web\n", {"infra:deployment:web"}, {}},
        {"kind: Deployment\nmetadata:\n  name: web\n", {"infra:deployment:web"}, {}},
        // Compose: the services header, an anchored or quoted service key,
        // an image's comment, a comment line.
        {"services: # the app\n  web:\n    image: nginx\n  db:\n    image: postgres\n", composed, composed_refs},
        {"services:\n  web:\n    image: nginx\n  db:\n    image: postgres\n", composed, composed_refs},
        {"services: &s\n  web:\n    image: nginx\n  db:\n    image: postgres\n", composed, composed_refs},
        {"services:\n  web: &web\n    image: nginx\n  db:\n    image: postgres\n", composed, composed_refs},
        {"services:\n  web: &web # the front\n    image: nginx\n  db: # store\n    image: postgres\n", composed,
         composed_refs},
        {"services:\n  web:\n    image: nginx\n  \"db\":\n    image: postgres\n", composed, composed_refs},
        {"services:\n  'web':\n    image: nginx\n  db :\n    image: postgres\n", composed, composed_refs},
        {"services:\n  web:\n    image: nginx # pinned\n  db:\n    image: &pg postgres:16 # db\n", composed,
         composed_refs},
        {"services:\n# the front\n  web:\n    image: nginx\n# the store\n  db:\n    image: postgres\n", composed,
         composed_refs},
        // No service: a key with a value on its line, an alias, a quoted key no service name is.
        {"services:\n  web: *base\n  db:\n    image: postgres\n", {"infra:service:db", "infra:image:postgres"},
         {{"infra:service:db", "infra:image:postgres"}}},
        {"services:\n  \"my web\":\n    image: nginx\n", {}, {}},
        {"services:\n  web:\n    image: *img\n", {"infra:service:web"}, {}},
        {"services: web\n  db:\n    image: postgres\n", {}, {}},
    };
    for (const Case& c : cases) {
        const ExtractorOutput output = extract_yaml_infra(c.text, module_id, repo);
        EXPECT_EQ(output_qnames(output), c.nodes) << c.text;
        EXPECT_EQ(references_of(output), c.references) << c.text;
    }
}

// One reader names the image of every reference, as Dockerfiles,
// Kubernetes and Compose write it: [registry[:port]/]path[:tag][@digest].
// Each wrong reading of the past stands beside its right neighbour.
TEST(InfraResources, ImageNameOfAReference) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {"library/nginx:1.25", "nginx"},
        {"nginx", "nginx"},
        {"docker.io/library/nginx:1.25", "nginx"},
        // A registry with a port, beside one without.
        {"localhost:5000/team/api:1", "api"},
        {"localhost/team/api:1", "api"},
        {"registry.local:5000/api", "api"},
        {"registry.local/api", "api"},
        // A name and its tag: Docker reads localhost:5000 alone so.
        {"localhost:5000", "localhost"},
        // A digest, beside a tag, and both.
        {"bash@sha256:0123abcd", "bash"},
        {"bash:5.2", "bash"},
        {"localhost:5000/tools/bash:5.2@sha256:0123abcd", "bash"},
        // The reserved empty image, beside names that only begin like it.
        {"scratch", ""},
        {"scratch-tools", "scratch-tools"},
        {"team/scratchpad:1", "scratchpad"},
        // A template expression in the name, beside one in the registry or the tag only.
        {"{{ .Values.image }}", ""},
        {"repo/{{ .Values.cartService.name }}:1", ""},
        {"repo/api-{{ .Values.suffix }}", ""},
        {"{{ .Values.image | default \"team/api:1\" }}", ""},
        {"repo/{{ .Values.name", ""},
        {"repo/api:{{ .Values.tag }}", "api"},
        {"{{ .Values.registry }}/api:1", "api"},
        {"{{ .Values.registry }}:5000/team/api@{{ .Values.digest }}", "api"},
        {"team/", ""},
        {"", ""},
    };
    for (const auto& [image, short_name] : names) EXPECT_EQ(image_short_name(image), short_name) << image;
}

TEST(InfraResources, FromLineWords) {
    EXPECT_EQ(read_from_line("--platform=x --other y AS z").image, "y");
    EXPECT_EQ(read_from_line("--platform=x --other y AS z").stage, "z");
    EXPECT_EQ(read_from_line("--platform=x").image, std::nullopt);
    EXPECT_EQ(read_from_line("").image, std::nullopt);
}

// The image resources and INFRA_REFERENCES edges of one repository's build,
// sorted; the CONFIG_KEY names beside them.
struct BuiltInfra {
    Names images;
    Names config;
    std::vector<Edge> references;
};

BuiltInfra built_infra(const std::string& repo_path) {
    const auto built = generate_full(repo_path);
    EXPECT_TRUE(built.ok()) << built.error();
    BuiltInfra out;
    if (!built.ok()) return out;
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Node& node : graph.nodes) {
            const NodeKind kind = graph.nav.kinds.at(node.id);
            if (kind == node_kind::INFRA_RESOURCE) out.images.push_back(graph.nav.qnames.at(node.id));
            if (kind == node_kind::CONFIG_KEY) out.config.push_back(graph.nav.qnames.at(node.id));
        }
        for (const Edge& edge : graph.edges) {
            if (edge.category == edge_category::INFRA_REFERENCES) out.references.push_back(edge);
        }
    }
    std::sort(out.images.begin(), out.images.end());
    std::sort(out.config.begin(), out.config.end());
    return out;
}

TEST(InfraResources, GenerateRootDockerfile) {
    testing_support::TempRepo dir;
    dir.write("cartservice/Dockerfile",
              "FROM --platform=$BUILDPLATFORM golang:1.22 AS build\nENV CGO_ENABLED=0 GOOS=linux\n");
    const std::string repo_path = dir.path("cartservice");
    const BuiltInfra built = built_infra(repo_path);
    EXPECT_EQ(built.images, (Names{"infra:image:cartservice", "infra:image:golang"}));
    EXPECT_EQ(built.config, (Names{"config:env:CGO_ENABLED", "config:env:GOOS"}));
    ASSERT_EQ(built.references.size(), 1u);
    const RepoId repo_id = repo_id_for_path(repo_path);
    EXPECT_EQ(built.references[0].from, node_id("code", repo_id, node_kind::INFRA_RESOURCE, "infra:image:cartservice"));
    EXPECT_EQ(built.references[0].to, node_id("code", repo_id, node_kind::INFRA_RESOURCE, "infra:image:golang"));
}

TEST(InfraResources, RootDockerfileTakesTheRepositoryFolderHoweverThePathIsWritten) {
    testing_support::TempRepo dir;
    dir.write("cartservice/Dockerfile", "FROM golang:1.22\n");
    dir.write("cartservice/deploy/Dockerfile", "FROM alpine\n");
    dir.write("cartservice/web.dockerfile", "FROM nginx\n");
    const Names expected{"infra:image:alpine", "infra:image:cartservice", "infra:image:deploy",
                         "infra:image:golang", "infra:image:nginx", "infra:image:web"};
    for (const std::string& path : {dir.path("cartservice"), dir.path("cartservice/"), dir.path("cartservice/."),
                                    dir.path("cartservice//"), dir.path("cartservice/deploy/..")}) {
        EXPECT_EQ(built_infra(path).images, expected) << path;
    }
    // Built from the parent, the root Dockerfile is the same image (the
    // web.dockerfile there lies in a folder, whose name wins).
    EXPECT_EQ(built_infra(dir.root).images, (Names{"infra:image:alpine", "infra:image:cartservice",
                                                   "infra:image:deploy", "infra:image:golang", "infra:image:nginx"}));
}

// Service folders named like the image they build on: built per service or
// from their parent, each built image stays apart from its base, with one
// INFRA_REFERENCES edge to it.
TEST(InfraResources, ServiceFoldersNamedLikeTheirBaseImage) {
    testing_support::TempRepo dir;
    dir.write("mongo/Dockerfile", "FROM mongo:5\nCOPY init.js /docker-entrypoint-initdb.d/\n");
    dir.write("web/Dockerfile", "FROM node:20\n");
    const auto images_and_references = [](const std::string& repo_path) {
        const BuiltInfra built = built_infra(repo_path);
        const RepoId repo_id = repo_id_for_path(repo_path);
        Pairs references;
        for (const Edge& edge : built.references) {
            for (const std::string& from : built.images) {
                if (node_id("code", repo_id, node_kind::INFRA_RESOURCE, from) != edge.from) continue;
                for (const std::string& to : built.images) {
                    if (node_id("code", repo_id, node_kind::INFRA_RESOURCE, to) == edge.to) references.emplace_back(from, to);
                }
            }
        }
        std::sort(references.begin(), references.end());
        return std::make_pair(built.images, references);
    };
    EXPECT_EQ(images_and_references(dir.path("mongo")),
              std::make_pair(Names{"infra:image:mongo", "infra:image:mongo/Dockerfile"},
                             Pairs{{"infra:image:mongo/Dockerfile", "infra:image:mongo"}}));
    EXPECT_EQ(images_and_references(dir.path("web")),
              std::make_pair(Names{"infra:image:node", "infra:image:web"}, Pairs{{"infra:image:web", "infra:image:node"}}));
    EXPECT_EQ(images_and_references(dir.root),
              std::make_pair(Names{"infra:image:mongo", "infra:image:mongo/Dockerfile", "infra:image:node",
                                   "infra:image:web"},
                             Pairs{{"infra:image:mongo/Dockerfile", "infra:image:mongo"},
                                   {"infra:image:web", "infra:image:node"}}));
}

}  // namespace
}  // namespace tarnwick
