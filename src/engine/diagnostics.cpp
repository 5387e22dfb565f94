#include "engine/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarnwick {
namespace {

constexpr std::string_view build_failure_prefix = "[generate] ";

// A path or message may hold a line end; written raw it would split one
// failure over two lines that read as two.
std::string one_line(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

void print_diagnostic(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(2, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a failed diagnostic
        written += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> build_failure_lines(const std::vector<std::string>& failures, std::size_t shown) {
    std::vector<std::string> lines;
    const std::size_t listed = failures.size() < shown ? failures.size() : shown;
    lines.reserve(listed + 1);
    for (std::size_t i = 0; i < listed; ++i) {
        lines.push_back(std::string(build_failure_prefix) + one_line(failures[i]));
    }
    if (failures.size() > listed) {
        lines.push_back(std::string(build_failure_prefix) + "... and " + std::to_string(failures.size() - listed) +
                        " more failures");
    }
    return lines;
}

void print_build_failures(const std::vector<std::string>& failures) {
    for (const std::string& line : build_failure_lines(failures)) print_diagnostic(line);
}

}  // namespace tarnwick
