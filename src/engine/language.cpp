/*
 * Finds the extension of a path's last component, maps it to a language through the language
 * table, flags generated protocol code by name patterns, and turns the path into a "::"-joined
 * module path. extension_dot is the shared step: path_extension and module_path_for both cut the
 * path at the offset it returns.
 */
#include "engine/language.h"

#include <algorithm>
#include <array>

#include "parsers/code/language_table.h"

namespace tarnwick {
namespace {

// Offset of the extension's '.' in rel_path, if the last component has one.
std::optional<std::size_t> extension_dot(std::string_view rel_path) {
    // Example: in "src\\a.b/c.d.py" the component is "c.d.py", the last '.' is taken, and the
    // extension is "py".
    const std::size_t sep = rel_path.find_last_of("/\\");
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::string_view component = rel_path.substr(start);
    if (component == "..") return std::nullopt;
    const std::size_t dot = component.rfind('.');
    // A dot at offset 0, as in ".bashrc", means the name has no extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return start + dot;
}

constexpr std::array<std::string_view, 9> generated_protocol_suffixes{
    ".pb.go",   ".pb-grpc.go", ".pb.dart", ".pbjson.dart", ".pbenum.dart",
    ".pbserver.dart", ".pb.ts", "_pb2.py",  "_pb2_grpc.py",
};

}  // namespace

bool is_generated_protocol_file(std::string_view rel_path) {
    // ".pb." counts anywhere in the path, directory names included.
    return rel_path.find(".pb.") != std::string_view::npos ||
           std::any_of(generated_protocol_suffixes.begin(), generated_protocol_suffixes.end(),
                       [&](std::string_view suffix) { return rel_path.ends_with(suffix); });
}

std::optional<std::string_view> path_extension(std::string_view rel_path) {
    const auto dot = extension_dot(rel_path);
    if (!dot) return std::nullopt;
    return rel_path.substr(*dot + 1);
}

std::optional<std::string_view> language_for_path(std::string_view rel_path) {
    const auto ext = path_extension(rel_path);
    // "a." yields an empty extension, which is rejected. Extensions longer than five bytes are
    // rejected before the table is consulted.
    if (!ext || ext->empty() || ext->size() > 5) return std::nullopt;
    const LanguageRow* row = language_of_file(*ext, rel_path);
    if (row == nullptr) return std::nullopt;
    return row->name;
}

std::string module_path_for(std::string_view rel_path) {
    const auto dot = extension_dot(rel_path);
    // Example: "a/b.c.rs" becomes "a::b.c", because only the last extension is removed.
    const std::string_view stem = dot ? rel_path.substr(0, *dot) : rel_path;
    std::string out;
    out.reserve(stem.size() + 8);
    for (const char c : stem) {
        if (c == '/' || c == '\\') {
            out += "::";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tarnwick
