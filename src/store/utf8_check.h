// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above
// U+10FFFF), shared by the shard encoder, the shard reader and the manifest
// reader so that the writer never produces text the reader refuses.
#pragma once

#include <string_view>

namespace tarnwick {

bool is_valid_utf8(std::string_view bytes);

}  // namespace tarnwick
