/*
 * Writes one terminal-safe diagnostic line to standard error, retrying partial and interrupted
 * writes until the whole line is out.
 */
#include "io/diagnostic_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "text/terminal_text.h"

namespace tarnwick {

void print_diagnostic(std::string_view text) {
    std::string line = terminal_safe(text);
    line += '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(2, line.data() + written, line.size() - written);
        // An interrupted write wrote nothing, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a failed diagnostic
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace tarnwick
