// Every extractor row on an empty text yields an empty output: no nodes, no
// edges, an empty nav. The rows come from the extractor table, so a new row
// is covered as soon as it is added. Two cases make a node from the path
// alone and are left out on purpose: dockerfile_infra makes the file's own
// image node whatever the text says, and vue on a ".vue" path makes the
// file's component (their own tests cover both); vue on a script path is
// covered here.
#include <gtest/gtest.h>

#include <string_view>

#include "extractors/extractor_table.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 3;
constexpr NodeId module_id = 42;

// A path of each group, as the build would hand it over.
std::string_view path_of_group(FileGroup group) {
    switch (group) {
        case FileGroup::Code: return "pages/api/users.ts";
        case FileGroup::Yaml: return "jobs/cron.yaml";
        case FileGroup::Dockerfile: return "Dockerfile";
        case FileGroup::Manifest: return "package.json";
        case FileGroup::Dotenv: return ".env";
        case FileGroup::ServiceSchema: return "api/orders.proto";
    }
    return "";
}

TEST(ExtractorContract, EmptyTextGivesEmptyOutput) {
    const CodeNav nav = code_nav_new();
    for (const ExtractorRow& row : extractor_rows()) {
        if (row.name == "dockerfile_infra") continue;
        for (const FileGroup group : row.groups) {
            const bool code = group == FileGroup::Code;
            const ExtractorInput input{"", module_id, repo, path_of_group(group), code ? "typescript" : "",
                                       code ? &nav : nullptr};
            const ExtractorOutput output = row.run(input);
            EXPECT_TRUE(output.nodes.empty()) << row.name;
            EXPECT_TRUE(output.edges.empty()) << row.name;
            EXPECT_EQ(output.nav, CodeNav{}) << row.name;
        }
    }
}

}  // namespace
}  // namespace tarnwick
