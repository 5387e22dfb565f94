#include "extractors/extractor_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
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
    {"data_sources", code, {}, false, data_source_triggers, nullptr, data_sources},
    {"data_entities", code, {}, false, data_entity_triggers, data_entity_any_case_triggers, data_entities},
    {"cron_jobs", code_and_yaml, {}, false, cron_job_triggers, nullptr, cron_jobs},
    {"env_reads", code, {}, false, env_read_triggers, nullptr, env_reads},
    {"ts_routes", code, script_family, true, nullptr, nullptr, ts_routes},
    {"react", code, react_languages, false, nullptr, nullptr, react},
    {"angular", code, angular_languages, false, nullptr, nullptr, angular},
    {"vue", code, vue_languages, false, nullptr, nullptr, vue},
    {"services", code, {}, false, service_triggers, nullptr, services},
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

// An Aho-Corasick automaton over trigger words, as a full transition table
// over byte classes: one table step per byte of text, whatever the number of
// words. Bytes in no word share class 0. With `fold_case`, upper-case ASCII
// letters fall into the class of their lower-case letter (the words are
// stored lower-cased).
struct TriggerAutomaton {
    std::array<std::uint8_t, 256> byte_class{};
    std::size_t classes = 1;
    std::vector<std::uint16_t> next;  // state * classes + class
    std::vector<RowMask> rows_ending;  // per state: the rows one of whose words ends here
    std::size_t longest_word = 0;
};

struct TriggerWord {
    std::string word;
    std::size_t row = 0;
};

TriggerAutomaton make_trigger_automaton(const std::vector<TriggerWord>& words, bool fold_case) {
    TriggerAutomaton automaton;
    for (const TriggerWord& entry : words) {
        for (const char c : entry.word) {
            auto& cls = automaton.byte_class[static_cast<unsigned char>(c)];
            if (cls == 0) cls = static_cast<std::uint8_t>(automaton.classes++);
        }
    }
    if (fold_case) {
        for (char c = 'A'; c <= 'Z'; ++c) {
            automaton.byte_class[static_cast<unsigned char>(c)] =
                automaton.byte_class[static_cast<unsigned char>(c - 'A' + 'a')];
        }
    }
    const std::size_t classes = automaton.classes;
    // The trie; 0 in `next` means "no edge yet" (the root is never a target).
    automaton.next.assign(classes, 0);
    automaton.rows_ending.assign(1, 0);
    for (const TriggerWord& entry : words) {
        automaton.longest_word = std::max(automaton.longest_word, entry.word.size());
        std::size_t state = 0;
        for (const char c : entry.word) {
            const std::size_t edge = state * classes + automaton.byte_class[static_cast<unsigned char>(c)];
            if (automaton.next[edge] == 0) {
                automaton.next[edge] = static_cast<std::uint16_t>(automaton.rows_ending.size());
                automaton.next.resize(automaton.next.size() + classes, 0);
                automaton.rows_ending.push_back(0);
            }
            state = automaton.next[edge];
        }
        automaton.rows_ending[state] |= RowMask{1} << entry.row;
    }
    if (automaton.rows_ending.size() > 65535) throw std::length_error("too many trigger-word states");
    // Breadth first: a missing edge goes where the longest proper suffix's
    // edge goes, and a state also ends the words its suffix state ends.
    std::vector<std::uint16_t> suffix(automaton.rows_ending.size(), 0);
    std::deque<std::size_t> queue;
    for (std::size_t cls = 0; cls < classes; ++cls) {
        if (automaton.next[cls] != 0) queue.push_back(automaton.next[cls]);
    }
    while (!queue.empty()) {
        const std::size_t state = queue.front();
        queue.pop_front();
        automaton.rows_ending[state] |= automaton.rows_ending[suffix[state]];
        for (std::size_t cls = 0; cls < classes; ++cls) {
            std::uint16_t& edge = automaton.next[state * classes + cls];
            const std::uint16_t fallback = automaton.next[suffix[state] * classes + cls];
            if (edge == 0) {
                edge = fallback;
            } else {
                suffix[edge] = fallback;
                queue.push_back(edge);
            }
        }
    }
    return automaton;
}

// The words of every row: those matched byte for byte and those matched in
// any ASCII case, each in its own automaton; both run in the same pass.
struct TriggerGate {
    TriggerAutomaton exact;
    TriggerAutomaton any_case;
    bool has_any_case = false;
    RowMask rows_with_triggers = 0;
};

TriggerGate make_trigger_gate() {
    std::vector<TriggerWord> exact;
    std::vector<TriggerWord> any_case;
    TriggerGate gate;
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        if (rows[row].triggers != nullptr) {
            for (const std::string_view word : rows[row].triggers()) exact.push_back({std::string(word), row});
        }
        if (rows[row].any_case_triggers != nullptr) {
            for (const std::string_view word : rows[row].any_case_triggers()) {
                any_case.push_back({ascii_lower(word), row});
            }
        }
        if (rows[row].triggers != nullptr || rows[row].any_case_triggers != nullptr) {
            gate.rows_with_triggers |= RowMask{1} << row;
        }
    }
    std::erase_if(exact, [](const TriggerWord& entry) { return entry.word.empty(); });
    std::erase_if(any_case, [](const TriggerWord& entry) { return entry.word.empty(); });
    gate.exact = make_trigger_automaton(exact, false);
    gate.any_case = make_trigger_automaton(any_case, true);
    gate.has_any_case = !any_case.empty();
    return gate;
}

// One walk of an automaton over a stretch of text.
struct Lane {
    std::size_t pos = 0;
    std::size_t end = 0;
    std::size_t exact_state = 0;
    std::size_t any_case_state = 0;
};

// The rows with trigger words whose words occur in the text. The text is
// cut into four stretches walked side by side (each automaton step waits on
// the one before, so four independent walks keep the processor busy); a
// stretch starts the longest word's length before its share, so
// a word across a cut is still seen whole by one walk.
RowMask rows_whose_words_occur(const TriggerGate& gate, std::string_view text) {
    const TriggerAutomaton& exact = gate.exact;
    const TriggerAutomaton& any_case = gate.any_case;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    constexpr std::size_t lane_count = 4;
    const std::size_t overlap = std::max(exact.longest_word, any_case.longest_word);
    const std::size_t share = text.size() / lane_count;
    std::array<Lane, lane_count> lanes{};
    const std::size_t used = share > 4 * overlap ? lane_count : 1;
    for (std::size_t k = 0; k < used; ++k) {
        lanes[k].pos = k == 0 ? 0 : k * share - overlap;
        lanes[k].end = k + 1 == used ? text.size() : (k + 1) * share;
    }
    RowMask found = 0;
    const auto step = [&](Lane& lane) {
        const unsigned char byte = bytes[lane.pos++];
        lane.exact_state = exact.next[lane.exact_state * exact.classes + exact.byte_class[byte]];
        found |= exact.rows_ending[lane.exact_state];
        if (gate.has_any_case) {
            lane.any_case_state = any_case.next[lane.any_case_state * any_case.classes + any_case.byte_class[byte]];
            found |= any_case.rows_ending[lane.any_case_state];
        }
    };
    if (used == lane_count) {
        // Every stretch is at least `share` long: step all four that far.
        for (std::size_t i = 0; i < share; ++i) {
            for (Lane& lane : lanes) step(lane);
        }
    }
    for (Lane& lane : lanes) {
        while (lane.pos < lane.end) step(lane);
    }
    return found;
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
    const RowMask found = rows_whose_words_occur(gate, text) | ~gate.rows_with_triggers;
    std::vector<bool> triggered(std::size(rows));
    for (std::size_t row = 0; row < std::size(rows); ++row) triggered[row] = ((found >> row) & 1u) != 0;
    return triggered;
}

std::vector<const ExtractorRow*> rows_to_run(FileGroup group, std::string_view language, bool generated_protocol,
                                             std::string_view text) {
    std::vector<const ExtractorRow*> chosen;
    bool any_triggers = false;
    for (const ExtractorRow& row : rows) {
        if (!row_applies(row, group, language, generated_protocol)) continue;
        chosen.push_back(&row);
        any_triggers = any_triggers || row.triggers != nullptr || row.any_case_triggers != nullptr;
    }
    if (!any_triggers) return chosen;
    const std::vector<bool> triggered = rows_triggered(text);
    std::erase_if(chosen, [&](const ExtractorRow* row) { return !triggered[static_cast<std::size_t>(row - rows)]; });
    return chosen;
}

}  // namespace tarnwick
