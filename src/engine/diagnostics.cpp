#include "engine/diagnostics.h"

#include <string>

#include "text/terminal_text.h"

namespace tarnwick {
namespace {

constexpr std::string_view build_failure_prefix = "[generate] ";

// The lines as they are before print_diagnostic escapes them.
std::vector<std::string> raw_failure_lines(const std::vector<std::string>& failures, std::size_t shown) {
    std::vector<std::string> lines;
    const std::size_t listed = failures.size() < shown ? failures.size() : shown;
    lines.reserve(listed + 1);
    for (std::size_t i = 0; i < listed; ++i) lines.push_back(std::string(build_failure_prefix) + failures[i]);
    if (failures.size() > listed) {
        lines.push_back(std::string(build_failure_prefix) + "... and " + std::to_string(failures.size() - listed) +
                        " more failures");
    }
    return lines;
}

}  // namespace

std::vector<std::string> build_failure_lines(const std::vector<std::string>& failures, std::size_t shown) {
    std::vector<std::string> lines = raw_failure_lines(failures, shown);
    for (std::string& line : lines) line = terminal_safe(line);
    return lines;
}

void print_build_failures(const std::vector<std::string>& failures) {
    for (const std::string& line : raw_failure_lines(failures, shown_build_failures)) print_diagnostic(line);
}

}  // namespace tarnwick
