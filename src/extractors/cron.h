// Text scanner: Schedules: cron jobs of YAML files and code files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// One CRON_JOB node "cron:{schedule}:{target}" per distinct schedule and
// target found by the workflow, Kubernetes CronJob, node-cron, celery beat
// and @Scheduled scans, with a CODE Json cell and a SCHEDULES edge.
ExtractorOutput extract_cron_jobs(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

// ---- Scanning steps (exposed for tests) ------------------------------------

// 5 to 7 white-space separated fields of ASCII letters, digits and * , - / ? #.
bool is_cron_expression(std::string_view text);

// A YAML scalar: a quoted value up to the same quote, or the text up to "#"
// or the line end, trimmed.
std::optional<std::string_view> yaml_scalar_value(std::string_view text);

// The first literal in ", ' or ` anywhere in the text (backslash skips the
// next byte), as written.
std::optional<std::string_view> cron_quoted_literal(std::string_view text);

// The name a handler argument starts with; "anon" for an inline function.
std::optional<std::string> handler_reference(std::string_view text);

// A Python value up to the "," or line feed that ends it at depth 0.
std::string_view python_value_text(std::string_view text);

// The words without one of which no scan finds a job (case-sensitive).
std::vector<std::string_view> cron_job_triggers();

}  // namespace tarnwick
