// The lines a build writes about the files it could not take in; they go
// out through print_diagnostic, the one writer of standard error lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "io/diagnostic_line.h"

namespace tarnwick {

// How many failures of one build are written out one by one; the rest are
// counted in one closing line.
inline constexpr std::size_t shown_build_failures = 20;

// The lines that report the failures of a build which still produced a
// graph: "[generate] " and each failure text as terminal_safe writes it (a
// line end as "\n", so one failure stays one line), at most `shown` of them,
// then "[generate] ... and N more failures" for the rest. No failure, no
// line.
std::vector<std::string> build_failure_lines(const std::vector<std::string>& failures,
                                             std::size_t shown = shown_build_failures);

// Prints build_failure_lines(failures), each as one diagnostic line.
void print_build_failures(const std::vector<std::string>& failures);

}  // namespace tarnwick
