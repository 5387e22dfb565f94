// Vue single-file components: only the first script block is code; it is
// parsed as TypeScript with positions counted from the start of the block.
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_vue(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The text strictly between the end of the first "<script ...>" tag and the
// next "</script>"; the whole source when either is missing.
std::string_view vue_script_block(std::string_view source);

}  // namespace tarnwick
