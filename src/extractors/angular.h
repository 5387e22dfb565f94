// Text scanner: Angular components, services, guards, directives, pipes and client routes.
#pragma once

#include <optional>
#include <string_view>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The class a declaration line names: "export " and "default " repeats
// dropped, then "class " and an identifier.
std::optional<std::string_view> class_declaration_name(std::string_view line);

ExtractorOutput extract_angular(std::string_view text, std::string_view module_qname, NodeId module_id, RepoId repo);

}  // namespace tarnwick
