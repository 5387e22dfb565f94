// The package-dependency extractor on a lockfile-like package.json of about
// 10 MB (nested "dependencies" objects, as npm lockfiles of version 1 write
// them), once closed and once cut short so that no object closes.
//
// Usage: tarnwick_manifest_scan
// Prints one line per variant: "<variant> bytes=<n> seconds=<s> nodes=<n>".
#include <cstdio>
#include <string>

#include "timing.h"
#include "extractors/packages.h"

namespace {

std::string lockfile_like(std::size_t target_bytes) {
    std::string text = "{\n  \"name\": \"app\",\n  \"dependencies\": {\n";
    for (std::size_t i = 0; text.size() < target_bytes; ++i) {
        text += "    \"pkg-" + std::to_string(i) + "\": {\n      \"version\": \"1.0." + std::to_string(i) +
                "\",\n      \"resolved\": \"https://registry.example/pkg-" + std::to_string(i) +
                ".tgz\",\n      \"requires\": { \"dep-" + std::to_string(i % 97) +
                "\": \"^1\" },\n      \"dependencies\": {\n        \"inner-" + std::to_string(i % 31) +
                "\": { \"version\": \"2.0.0\" }\n      }\n    },\n";
    }
    text += "    \"last\": {}\n  }\n}\n";
    return text;
}

void run(const char* variant, const std::string& text) {
    std::size_t nodes = 0;
    const double seconds = tarnwick::bench::seconds(
        [&] { nodes = tarnwick::extract_package_deps(text, "package.json", 1, 1).nodes.size(); });
    std::printf("%s bytes=%zu seconds=%.6f nodes=%zu\n", variant, text.size(), seconds, nodes);
}

}  // namespace

int main() {
    const std::string closed = lockfile_like(10u << 20);
    run("closed", closed);
    // Without its last 20 bytes the outer objects never close.
    run("unclosed", closed.substr(0, closed.size() - 20));
    return 0;
}
