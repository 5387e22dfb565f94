// Every extractor entry on an empty text yields an empty output: no nodes,
// no edges, an empty nav. Keep the table complete as extractors are added.
// Two entries are left out on purpose: extract_dockerfile_infra makes the
// file's own image node from its path whatever the text says, and extract_vue
// on a ".vue" path makes the file's component (their own tests cover both);
// extract_vue on another path is in the table.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "parsers/code/extractors/angular.h"
#include "parsers/code/extractors/cli.h"
#include "parsers/code/extractors/config.h"
#include "parsers/code/extractors/cron.h"
#include "parsers/code/extractors/data_entities.h"
#include "parsers/code/extractors/eventbus.h"
#include "parsers/code/extractors/graphql.h"
#include "parsers/code/extractors/grpc.h"
#include "parsers/code/extractors/iac.h"
#include "parsers/code/extractors/packages.h"
#include "parsers/code/extractors/queues.h"
#include "parsers/code/extractors/react.h"
#include "parsers/code/extractors/services.h"
#include "parsers/code/extractors/ts_routes.h"
#include "parsers/code/extractors/vue.h"
#include "parsers/code/extractors/websocket.h"

namespace tarnwick {
namespace {

// Ids handed to every extractor; since each output must be empty, no node or edge may carry them,
// so their values do not enter the check.
constexpr RepoId repo = 3;
constexpr NodeId module_id = 42;

TEST(ExtractorContract, EmptyTextGivesEmptyOutput) {
    // Built once and passed only to extract_services; the lambdas capture it by reference, and it
    // outlives the loop below.
    const CodeNav nav = code_nav_new();
    // A default-constructed string_view has size zero and a null data pointer, so each extractor
    // must cope with a null pointer as well as zero length.
    constexpr std::string_view e;
    // One row per extractor; the name is streamed into each failed expectation, so the report says
    // which extractor produced output.
    struct Entry {
        std::string_view name;
        // std::function erases the differing argument lists (a language, a path, a qualified name
        // or the nav beside the text), so every call fits one array.
        std::function<ExtractorOutput()> call;
    };
    const Entry entries[] = {
        {"queue_consumers", [&] { return extract_queue_consumers(e, module_id, repo); }},
        {"queue_producers", [&] { return extract_queue_producers(e, module_id, repo); }},
        {"cli_commands", [&] { return extract_cli_commands(e, module_id, repo); }},
        {"cli_invocations", [&] { return extract_cli_invocations(e, module_id, repo); }},
        {"ws_handlers", [&] { return extract_ws_handlers(e, module_id, repo); }},
        {"ws_clients", [&] { return extract_ws_clients(e, module_id, repo); }},
        {"event_emitters", [&] { return extract_event_emitters(e, module_id, repo); }},
        {"event_handlers", [&] { return extract_event_handlers(e, module_id, repo); }},
        {"graphql_operations", [&] { return extract_graphql_operations(e, module_id, repo); }},
        {"graphql_resolvers", [&] { return extract_graphql_resolvers(e, module_id, repo); }},
        {"grpc_clients", [&] { return extract_grpc_clients(e, module_id, repo); }},
        {"data_sources", [&] { return extract_data_sources(e, module_id, repo); }},
        {"data_entities", [&] { return extract_data_entities(e, "python", module_id, repo); }},
        {"cron_jobs", [&] { return extract_cron_jobs(e, "jobs/cron.yaml", module_id, repo); }},
        {"env_reads", [&] { return extract_env_reads(e, module_id, repo); }},
        {"ts_routes", [&] { return extract_ts_routes(e, "pages/api/users.ts", module_id, repo); }},
        {"react", [&] { return extract_react(e, "src::App", module_id, repo); }},
        {"angular", [&] { return extract_angular(e, "src::app", module_id, repo); }},
        {"vue (script file)", [&] { return extract_vue(e, "src/main.ts", "src::main", module_id, repo); }},
        {"services", [&] { return extract_services(e, "python", nav, module_id, repo); }},
        {"grpc_services", [&] { return extract_grpc_services(e, module_id, repo); }},
        {"yaml_env_keys", [&] { return extract_yaml_env_keys(e, module_id, repo); }},
        {"yaml_infra", [&] { return extract_yaml_infra(e, module_id, repo); }},
        {"dockerfile_env_keys", [&] { return extract_dockerfile_env_keys(e, module_id, repo); }},
        {"package_deps", [&] { return extract_package_deps(e, "package.json", module_id, repo); }},
        {"dotenv_keys", [&] { return extract_dotenv_keys(e, module_id, repo); }},
    };
    // EXPECT rather than ASSERT, so one extractor's failure still lets every later entry run and
    // report.
    for (const Entry& entry : entries) {
        const ExtractorOutput output = entry.call();
        EXPECT_TRUE(output.nodes.empty()) << entry.name;
        EXPECT_TRUE(output.edges.empty()) << entry.name;
        // The nav must equal a default-constructed CodeNav, not the one made by code_nav_new
        // above.
        EXPECT_EQ(output.nav, CodeNav{}) << entry.name;
    }
}

}  // namespace
}  // namespace tarnwick
