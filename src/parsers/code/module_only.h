// The least a parser entry yields: the file's MODULE node and nothing else.
// Languages whose full parser is not built yet answer with this.
#pragma once

#include <string_view>

#include "code-domain/parse_records.h"

namespace tarnwick {

FileParse module_only_parse(std::string_view module_path, RepoId repo);

}  // namespace tarnwick
