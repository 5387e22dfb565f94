// UTF-8 checks for bytes read from disk: file texts must be valid as they
// are, names and paths are converted with U+FFFD in place of bad bytes.
#pragma once

#include <string>
#include <string_view>

#include "code-domain/unicode_text.h"

namespace tarnwick {

// Every maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tarnwick
