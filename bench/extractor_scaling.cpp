// Whether the GraphQL operation scan stays linear on ordinary code where a
// client-call pattern sits on many lines: "request(" lines and, at the very
// end, one document whose name is 64 KB long. Looking the document up again
// per line would read the whole text for every line; offering its name again
// per line would read the name for every line. Times the scan on a text of
// `lines` lines and on one twice as long; linear work gives a ratio near 2.
//
// Usage: tarnwick_extractor_scaling [lines]   (default 50000, about 5 MB)
// Prints one line: "lines=<n> bytes=<n> seconds=<s> double_seconds=<s>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extractors/graphql.h"

namespace {

std::string request_lines(std::size_t lines) {
    const std::string line =
        "    const response = await http.request(options, (res) => handle(res, context, retries + 1)); // "
        "x\n";
    std::string text;
    text.reserve(line.size() * lines);
    for (std::size_t i = 0; i < lines; ++i) text += line;
    text += "const Q = graphql(\"query " + std::string(64 * 1024, 'Q') + " { x }\");\n";
    return text;
}

double seconds_for(const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    const auto output = tarnwick::extract_graphql_operations(text, 1, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (output.nodes.size() != 1) std::fprintf(stderr, "unexpected node count %zu\n", output.nodes.size());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50000;
    const std::string text = request_lines(lines);
    const std::string doubled = request_lines(2 * lines);
    seconds_for(text);  // warm-up
    const double once = seconds_for(text);
    const double twice = seconds_for(doubled);
    std::printf("lines=%zu bytes=%zu seconds=%.6f double_seconds=%.6f\n", lines, text.size(), once, twice);
    return 0;
}
