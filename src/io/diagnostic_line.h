// Diagnostic lines ([generate], [incremental], store warnings) go straight
// to the process's standard error (fd 2), one whole line per write, at the
// moment they happen. Every one passes through terminal_safe first: the
// paths and messages in them come from the repository, and a name must not
// be able to move the cursor, recolour, retitle or reorder what the user
// reads, nor pass for a second line.
#pragma once

#include <string_view>

namespace tarnwick {

// Writes terminal_safe(text) and a line end to fd 2.
void print_diagnostic(std::string_view text);

}  // namespace tarnwick
