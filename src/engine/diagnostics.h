// Diagnostic lines go straight to the process's standard error (fd 2), one
// whole line per write, at the moment they happen.
#pragma once

#include <string_view>

namespace tarnwick {

// Writes text and a line end to fd 2.
void print_diagnostic(std::string_view text);

}  // namespace tarnwick
