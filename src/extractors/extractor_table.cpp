#include "extractors/extractor_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"
#include "extractors/extractor_output.h"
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
ExtractorOutput ws_handlers(const ExtractorInput& in) {
    return extract_ws_handlers(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput ws_clients(const ExtractorInput& in) {
    return extract_ws_clients(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput event_emitters(const ExtractorInput& in) {
    return extract_event_emitters(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput event_handlers(const ExtractorInput& in) {
    return extract_event_handlers(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput graphql_operations(const ExtractorInput& in) {
    return extract_graphql_operations(in.text, in.module_id, in.repo);
}
ExtractorOutput graphql_resolvers(const ExtractorInput& in) {
    return extract_graphql_resolvers(in.text, in.module_id, in.repo);
}
ExtractorOutput grpc_clients(const ExtractorInput& in) { return extract_grpc_clients(in.text, in.module_id, in.repo); }
ExtractorOutput grpc_servers(const ExtractorInput& in) {
    return extract_grpc_servers(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput data_sources(const ExtractorInput& in) {
    return extract_data_sources(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput data_entities(const ExtractorInput& in) {
    return extract_data_entities(in.text, in.language, in.module_id, in.repo);
}
ExtractorOutput cron_jobs(const ExtractorInput& in) {
    return extract_cron_jobs(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput env_reads(const ExtractorInput& in) {
    return extract_env_reads(in.text, in.language, in.module_id, in.repo);
}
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
    return extract_yaml_env_keys(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput yaml_infra(const ExtractorInput& in) { return extract_yaml_infra(in.text, in.module_id, in.repo); }
ExtractorOutput dockerfile_env_keys(const ExtractorInput& in) {
    return extract_dockerfile_env_keys(in.text, in.module_id, in.repo);
}
ExtractorOutput dockerfile_infra(const ExtractorInput& in) {
    return extract_dockerfile_infra(in.text, in.rel_path, in.repo_folder, in.module_id, in.repo);
}
ExtractorOutput package_deps(const ExtractorInput& in) {
    return extract_package_manifest(in.text, in.rel_path, in.module_id, in.repo);
}
ExtractorOutput dotenv_keys(const ExtractorInput& in) { return extract_dotenv_keys(in.text, in.module_id, in.repo); }
ExtractorOutput grpc_services(const ExtractorInput& in) {
    return extract_grpc_services(in.text, in.module_id, in.repo);
}

const ExtractorRow rows[] = {
    {"queue_consumers", code, {}, false, queue_consumer_triggers, nullptr, queue_consumers},
    {"queue_producers", code, {}, false, queue_producer_triggers, nullptr, queue_producers},
    {"cli_commands", code, {}, false, cli_command_triggers, nullptr, cli_commands},
    {"cli_invocations", code, {}, false, cli_invocation_triggers, nullptr, cli_invocations},
    {"ws_handlers", code, {}, false, ws_handler_triggers, nullptr, ws_handlers},
    {"ws_clients", code, {}, false, ws_client_triggers, nullptr, ws_clients},
    {"event_emitters", code, {}, false, event_emitter_triggers, nullptr, event_emitters},
    {"event_handlers", code, {}, false, event_handler_triggers, nullptr, event_handlers},
    {"graphql_operations", code, {}, false, graphql_operation_triggers, nullptr, graphql_operations},
    {"graphql_resolvers", code, {}, false, graphql_resolver_triggers, nullptr, graphql_resolvers},
    {"grpc_clients", code, {}, true, grpc_client_triggers, nullptr, grpc_clients},
    {"grpc_servers", code, grpc_server_languages(), true, grpc_server_triggers, nullptr, grpc_servers, true},
    {"data_sources", code, {}, false, data_source_triggers, nullptr, data_sources},
    {"data_entities", code, {}, false, data_entity_triggers, data_entity_any_case_triggers, data_entities},
    {"cron_jobs", code_and_yaml, {}, false, cron_job_triggers, nullptr, cron_jobs},
    {"env_reads", code, {}, false, env_read_triggers, nullptr, env_reads},
    {"ts_routes", code, script_family, true, nullptr, nullptr, ts_routes},
    {"react", code, react_languages, false, nullptr, nullptr, react},
    {"angular", code, angular_languages, false, nullptr, nullptr, angular},
    {"vue", code, vue_languages, false, nullptr, nullptr, vue},
    {"services", code, {}, true, service_triggers, nullptr, services},
    {"yaml_env_keys", yaml, {}, false, nullptr, nullptr, yaml_env_keys},
    {"yaml_infra", yaml, {}, false, nullptr, nullptr, yaml_infra},
    {"dockerfile_env_keys", dockerfile, {}, false, nullptr, nullptr, dockerfile_env_keys},
    {"dockerfile_infra", dockerfile, {}, false, nullptr, nullptr, dockerfile_infra},
    {"package_deps", manifest, {}, false, nullptr, nullptr, package_deps},
    {"dotenv_keys", dotenv, {}, false, nullptr, nullptr, dotenv_keys},
    {"grpc_services", service_schema, {}, false, nullptr, nullptr, grpc_services},
};

// A row set, one bit per row of the table.
using RowMask = std::uint64_t;
static_assert(std::size(rows) <= 64, "a RowMask holds one bit per row");

struct TriggerWord {
    std::string word;  // lower-cased when matched in any case
    std::size_t row = 0;
    bool any_case = false;
    QuadHead head{};
};

// The words of every row, looked for in one pass: a four-byte prefilter
// rejects almost every position, and only the words of the prefilter's
// bucket are compared where it lets a position through. Words shorter than
// the prefilter reads are looked for one by one.
struct TriggerGate {
    std::vector<TriggerWord> words;
    QuadFilter filter;
    std::vector<std::size_t> short_words;
    RowMask rows_with_triggers = 0;
};

TriggerGate make_trigger_gate() {
    TriggerGate gate;
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        if (rows[row].triggers != nullptr) {
            for (const std::string_view word : rows[row].triggers()) gate.words.push_back({std::string(word), row, false});
        }
        if (rows[row].any_case_triggers != nullptr) {
            for (const std::string_view word : rows[row].any_case_triggers()) {
                gate.words.push_back({ascii_lower(word), row, true});
            }
        }
        if (rows[row].triggers != nullptr || rows[row].any_case_triggers != nullptr) {
            gate.rows_with_triggers |= RowMask{1} << row;
        }
    }
    std::erase_if(gate.words, [](const TriggerWord& entry) { return entry.word.empty(); });
    std::vector<std::string_view> views;
    for (std::size_t index = 0; index < gate.words.size(); ++index) {
        gate.words[index].head = quad_head(gate.words[index].word);
        views.push_back(gate.words[index].word);
        if (gate.words[index].word.size() < 3) gate.short_words.push_back(index);
    }
    gate.filter = make_quad_filter(views);
    return gate;
}

bool word_at(std::string_view text, std::size_t pos, const TriggerWord& entry) {
    if (!entry.any_case) return starts_at(text, pos, entry.word);
    return text.size() - pos >= entry.word.size() &&
           ascii_equal_ignoring_case(text.substr(pos, entry.word.size()), entry.word);
}

bool word_occurs(std::string_view text, const TriggerWord& entry) {
    return entry.any_case ? find_ignoring_ascii_case(text, entry.word, 0) != npos : text.find(entry.word) != npos;
}

// Of the `wanted` rows, those whose words occur in the text; the scan stops
// once all of them are found.
RowMask rows_whose_words_occur(const TriggerGate& gate, std::string_view text, RowMask wanted) {
    wanted &= gate.rows_with_triggers;
    RowMask found = 0;
    const auto still_wanted = [&](std::size_t row) { return ((wanted & ~found) >> row) & 1u; };
    for (const std::size_t index : gate.short_words) {
        const TriggerWord& entry = gate.words[index];
        if (still_wanted(entry.row) && word_occurs(text, entry)) found |= RowMask{1} << entry.row;
    }
    if ((found & wanted) == wanted) return found;
    const auto visit = [&](std::size_t pos, std::uint32_t window, std::span<const std::uint32_t> candidates) {
        for (const std::uint32_t index : candidates) {
            const TriggerWord& entry = gate.words[index];
            if ((window & entry.head.mask) == entry.head.head && still_wanted(entry.row) && word_at(text, pos, entry)) {
                found |= RowMask{1} << entry.row;
            }
        }
        return (found & wanted) != wanted;
    };
    for_each_quad_candidate(gate.filter, text, visit);
    return found;
}

const TriggerGate& trigger_gate() {
    static const TriggerGate gate = make_trigger_gate();
    return gate;
}

}  // namespace

std::span<const ExtractorRow> extractor_rows() { return rows; }

bool row_applies(const ExtractorRow& row, FileGroup group, std::string_view language, bool generated_protocol,
                 bool test_code) {
    if (std::ranges::find(row.groups, group) == row.groups.end()) return false;
    if (generated_protocol && row.skips_generated_protocol) return false;
    if (test_code && row.skips_test_code) return false;
    if (group != FileGroup::Code || row.languages.empty()) return true;
    return std::ranges::find(row.languages, language) != row.languages.end();
}

std::vector<bool> rows_triggered(std::string_view text) {
    const TriggerGate& gate = trigger_gate();
    const RowMask found = rows_whose_words_occur(gate, text, ~RowMask{0}) | ~gate.rows_with_triggers;
    std::vector<bool> triggered(std::size(rows));
    for (std::size_t row = 0; row < std::size(rows); ++row) triggered[row] = ((found >> row) & 1u) != 0;
    return triggered;
}

std::vector<const ExtractorRow*> rows_to_run(FileGroup group, std::string_view language, bool generated_protocol,
                                             std::string_view text, bool test_code) {
    std::vector<const ExtractorRow*> chosen;
    RowMask gated = 0;
    for (const ExtractorRow& row : rows) {
        if (!row_applies(row, group, language, generated_protocol, test_code)) continue;
        chosen.push_back(&row);
        if (row.triggers != nullptr || row.any_case_triggers != nullptr) {
            gated |= RowMask{1} << static_cast<std::size_t>(&row - rows);
        }
    }
    if (gated == 0) return chosen;
    // Only the words of the rows that apply to the file are looked for.
    const RowMask found = rows_whose_words_occur(trigger_gate(), text, gated);
    std::erase_if(chosen, [&](const ExtractorRow* row) {
        const std::size_t index = static_cast<std::size_t>(row - rows);
        return ((gated >> index) & 1u) != 0 && ((found >> index) & 1u) == 0;
    });
    return chosen;
}

}  // namespace tarnwick
