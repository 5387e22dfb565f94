// Text scanner: Configuration keys: environment reads in code, and keys defined by .env files,
// YAML files and Dockerfiles.
#pragma once

#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// Reads in code only: not in a comment, nor in a docstring or a
// documentation attribute of the language (`language`, a tag of the
// language table). A $_SERVER key counts only when it names an environment
// variable, not a request or server value (REQUEST_URI, HTTP_HOST).
ExtractorOutput extract_env_reads(std::string_view text, std::string_view language, NodeId module_id, RepoId repo);
ExtractorOutput extract_dotenv_keys(std::string_view text, NodeId module_id, RepoId repo);
// Container "env:" lists (- name: KEY) in any YAML file; "environment:"
// sections whole in a Compose file (named docker-compose*.yml or
// compose*.yml, .yaml too, or holding a top-level "services:" map), and
// elsewhere only their keys written as variables (upper-case letters,
// digits and '_').
ExtractorOutput extract_yaml_env_keys(std::string_view text, std::string_view rel_path, NodeId module_id,
                                     RepoId repo);
ExtractorOutput extract_dockerfile_env_keys(std::string_view text, NodeId module_id, RepoId repo);

// Whether the text can name an environment variable: 1 to 128 bytes, an
// ASCII letter or underscore first, then ASCII letters, digits, underscores.
bool is_valid_config_key(std::string_view key);

// One CONFIG_KEY node "config:env:{key}" and one edge of `category` from the
// module per distinct valid key, in the order of first occurrence; invalid
// keys are dropped.
ExtractorOutput emit_config_keys(std::vector<std::string_view> keys, EdgeCategory category, NodeId module_id,
                                 RepoId repo);

// The raw contents of the quoted literals (", ' or `; a backslash skips the
// byte after it) that follow the occurrences of `pattern` after spaces and
// tabs. An occurrence without a closed literal there adds nothing.
std::vector<std::string_view> literals_after_pattern(std::string_view text, std::string_view pattern);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> env_read_triggers();

}  // namespace tarnwick
