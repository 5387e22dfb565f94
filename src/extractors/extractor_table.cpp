#include "extractors/extractor_table.h"

#include <algorithm>
#include <string>

#include "extractors/angular.h"
#include "extractors/cli.h"
#include "extractors/config.h"
#include "extractors/cron.h"
#include "extractors/data_entities.h"
#include "extractors/eventbus.h"
#include "extractors/graphql.h"
#include "extractors/grpc.h"
#include "extractors/iac.h"
#include "extractors/packages.h"
#include "extractors/queues.h"
#include "extractors/react.h"
#include "extractors/scan_text.h"
#include "extractors/services.h"
#include "extractors/ts_routes.h"
#include "extractors/vue.h"
#include "extractors/websocket.h"

namespace tarnwick {
namespace {

using G = FileGroup;

constexpr FileGroup code[] = {G::Code};
constexpr FileGroup code_and_yaml[] = {G::Code, G::Yaml};
constexpr FileGroup yaml[] = {G::Yaml};
constexpr FileGroup dockerfile[] = {G::Dockerfile};
constexpr FileGroup manifest[] = {G::Manifest};
constexpr FileGroup dotenv[] = {G::Dotenv};
constexpr FileGroup service_schema[] = {G::ServiceSchema};

constexpr std::string_view script_family[] = {"typescript", "react", "angular", "vue"};
// The plain script row runs every component extractor; a dialect row its own.
constexpr std::string_view react_languages[] = {"typescript", "react"};
constexpr std::string_view angular_languages[] = {"typescript", "angular"};
constexpr std::string_view vue_languages[] = {"typescript", "vue"};

std::string module_qname(const ExtractorInput& in) {
    if (in.nav == nullptr) return {};
    const auto found = in.nav->qnames.find(in.module_id);
    return found == in.nav->qnames.end() ? std::string() : found->second;
}

ExtractorOutput queue_consumers(const ExtractorInput& in) {
    return extract_queue_consumers(in.text, in.module_id, in.repo);
}
ExtractorOutput queue_producers(const ExtractorInput& in) {
    return extract_queue_producers(in.text, in.module_id, in.repo);
}
ExtractorOutput cli_commands(const ExtractorInput& in) { return extract_cli_commands(in.text, in.module_id, in.repo); }
ExtractorOutput cli_invocations(const ExtractorInput& in) {
    return extract_cli_invocations(in.text, in.module_id, in.repo);
}
ExtractorOutput ws_handlers(const ExtractorInput& in) { return extract_ws_handlers(in.text, in.module_id, in.repo); }
ExtractorOutput ws_clients(const ExtractorInput& in) { return extract_ws_clients(in.text, in.module_id, in.repo); }
ExtractorOutput event_emitters(const ExtractorInput& in) {
    return extract_event_emitters(in.text, in.module_id, in.repo);
}
ExtractorOutput event_handlers(const ExtractorInput& in) {
    return extract_event_handlers(in.text, in.module_id, in.repo);
}
ExtractorOutput graphql_operations(const ExtractorInput& in) {
    return extract_graphql_operations(in.text, in.module_id, in.repo);
}
ExtractorOutput graphql_resolvers(const ExtractorInput& in) {
    return extract_graphql_resolvers(in.text, in.module_id, in.repo);
}
ExtractorOutput grpc_clients(const ExtractorInput& in) { return extract_grpc_clients(in.text, in.module_id, in.repo); }
ExtractorOutput data_sources(const ExtractorInput& in) { return extract_data_sources(in.text, in.module_id, in.repo); }
ExtractorOutput data_entities(const ExtractorInput& in) {
    return extract_data_entities(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput cron_jobs(const ExtractorInput& in) {
    return extract_cron_jobs(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput env_reads(const ExtractorInput& in) { return extract_env_reads(in.text, in.module_id, in.repo); }
ExtractorOutput ts_routes(const ExtractorInput& in) {
    return extract_ts_routes(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput react(const ExtractorInput& in) {
    return extract_react(in.text, module_qname(in), in.module_id, in.repo);
}
ExtractorOutput angular(const ExtractorInput& in) {
    return extract_angular(in.text, module_qname(in), in.module_id, in.repo);
}
ExtractorOutput vue(const ExtractorInput& in) {
    return extract_vue(in.text, in.rel_path, module_qname(in), in.module_id, in.repo);
}
ExtractorOutput services(const ExtractorInput& in) {
    const CodeNav empty;
    return extract_services(in.text, in.language, in.nav == nullptr ? empty : *in.nav, in.module_id, in.repo);
}
ExtractorOutput yaml_env_keys(const ExtractorInput& in) {
    return extract_yaml_env_keys(in.text, in.module_id, in.repo);
}
ExtractorOutput yaml_infra(const ExtractorInput& in) { return extract_yaml_infra(in.text, in.module_id, in.repo); }
ExtractorOutput dockerfile_env_keys(const ExtractorInput& in) {
    return extract_dockerfile_env_keys(in.text, in.module_id, in.repo);
}
ExtractorOutput dockerfile_infra(const ExtractorInput& in) {
    return extract_dockerfile_infra(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput package_deps(const ExtractorInput& in) {
    return extract_package_deps(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput dotenv_keys(const ExtractorInput& in) { return extract_dotenv_keys(in.text, in.module_id, in.repo); }
ExtractorOutput grpc_services(const ExtractorInput& in) {
    return extract_grpc_services(in.text, in.module_id, in.repo);
}

const ExtractorRow rows[] = {
    {"queue_consumers", code, {}, false, queue_consumer_triggers, queue_consumers},
    {"queue_producers", code, {}, false, queue_producer_triggers, queue_producers},
    {"cli_commands", code, {}, false, cli_command_triggers, cli_commands},
    {"cli_invocations", code, {}, false, cli_invocation_triggers, cli_invocations},
    {"ws_handlers", code, {}, false, ws_handler_triggers, ws_handlers},
    {"ws_clients", code, {}, false, ws_client_triggers, ws_clients},
    {"event_emitters", code, {}, false, event_emitter_triggers, event_emitters},
    {"event_handlers", code, {}, false, event_handler_triggers, event_handlers},
    {"graphql_operations", code, {}, false, graphql_operation_triggers, graphql_operations},
    {"graphql_resolvers", code, {}, false, graphql_resolver_triggers, graphql_resolvers},
    {"grpc_clients", code, {}, true, grpc_client_triggers, grpc_clients},
    {"data_sources", code, {}, false, data_source_triggers, data_sources},
    {"data_entities", code, {}, false, nullptr, data_entities},
    {"cron_jobs", code_and_yaml, {}, false, nullptr, cron_jobs},
    {"env_reads", code, {}, false, env_read_triggers, env_reads},
    {"ts_routes", code, script_family, true, nullptr, ts_routes},
    {"react", code, react_languages, false, nullptr, react},
    {"angular", code, angular_languages, false, nullptr, angular},
    {"vue", code, vue_languages, false, nullptr, vue},
    {"services", code, {}, false, nullptr, services},
    {"yaml_env_keys", yaml, {}, false, nullptr, yaml_env_keys},
    {"yaml_infra", yaml, {}, false, nullptr, yaml_infra},
    {"dockerfile_env_keys", dockerfile, {}, false, nullptr, dockerfile_env_keys},
    {"dockerfile_infra", dockerfile, {}, false, nullptr, dockerfile_infra},
    {"package_deps", manifest, {}, false, nullptr, package_deps},
    {"dotenv_keys", dotenv, {}, false, nullptr, dotenv_keys},
    {"grpc_services", service_schema, {}, false, nullptr, grpc_services},
};

// Every row's trigger words in one set; word_rows[i] is the row of word i.
struct TriggerGate {
    PatternSet words;
    std::vector<std::size_t> word_rows;
};

TriggerGate make_trigger_gate() {
    std::vector<std::string_view> words;
    TriggerGate gate;
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        if (rows[row].triggers == nullptr) continue;
        for (const std::string_view word : rows[row].triggers()) {
            words.push_back(word);
            gate.word_rows.push_back(row);
        }
    }
    gate.words = make_pattern_set(words);
    return gate;
}

}  // namespace

std::span<const ExtractorRow> extractor_rows() { return rows; }

bool row_applies(const ExtractorRow& row, FileGroup group, std::string_view language, bool generated_protocol) {
    if (std::ranges::find(row.groups, group) == row.groups.end()) return false;
    if (generated_protocol && row.skips_generated_protocol) return false;
    if (group != FileGroup::Code || row.languages.empty()) return true;
    return std::ranges::find(row.languages, language) != row.languages.end();
}

std::vector<bool> rows_triggered(std::string_view text) {
    static const TriggerGate gate = make_trigger_gate();
    std::vector<bool> triggered(std::size(rows));
    for (std::size_t row = 0; row < std::size(rows); ++row) triggered[row] = rows[row].triggers == nullptr;
    const std::vector<std::size_t> firsts = first_occurrences(gate.words, text);
    for (std::size_t word = 0; word < firsts.size(); ++word) {
        if (firsts[word] != npos) triggered[gate.word_rows[word]] = true;
    }
    return triggered;
}

std::vector<const ExtractorRow*> rows_to_run(FileGroup group, std::string_view language, bool generated_protocol,
                                             std::string_view text) {
    std::vector<const ExtractorRow*> chosen;
    bool any_triggers = false;
    for (const ExtractorRow& row : rows) {
        if (!row_applies(row, group, language, generated_protocol)) continue;
        chosen.push_back(&row);
        any_triggers = any_triggers || row.triggers != nullptr;
    }
    if (!any_triggers) return chosen;
    const std::vector<bool> triggered = rows_triggered(text);
    std::erase_if(chosen, [&](const ExtractorRow* row) { return !triggered[static_cast<std::size_t>(row - rows)]; });
    return chosen;
}

}  // namespace tarnwick
