// Text scanner: Service classes: classes the file's parser registered that act as services.
#pragma once

#include <string_view>

#include "parsers/code/extractors/extractor_output.h"

namespace tarnwick {

ExtractorOutput extract_services(std::string_view text, std::string_view language, const CodeNav& nav, NodeId module_id, RepoId repo);

}  // namespace tarnwick
