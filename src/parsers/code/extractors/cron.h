// Text scanner: Schedules: cron jobs of YAML files and code files.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_cron_jobs(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

}  // namespace tarnwick
