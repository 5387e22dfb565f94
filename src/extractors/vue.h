// Text scanner: Vue components, composables and client routes.
#pragma once

#include <optional>
#include <string_view>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The identifier prefix of a text (ASCII letters, digits, "_", "$").
std::optional<std::string_view> vue_identifier_prefix(std::string_view text);

ExtractorOutput extract_vue(std::string_view text, std::string_view rel_path, std::string_view module_qname, NodeId module_id, RepoId repo);

}  // namespace tarnwick
