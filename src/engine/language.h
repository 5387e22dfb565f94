// A file's language from its relative path, and the module path (qualified
// name of the file's MODULE node) derived from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The text after the last '.' of the last path component ('/' and '\' both
// separate components); none when that component has no '.', when its only
// '.' is its first character, or when it is "..".
std::optional<std::string_view> path_extension(std::string_view rel_path);

// The name of the language-table row that recognises the path's extension
// (at most five bytes); none for anything else.
std::optional<std::string_view> language_for_path(std::string_view rel_path);

// Whether the path names generated protocol code (protobuf messages and gRPC
// stubs: "_pb2.py", "_pb2_grpc.py", ".pb.go", ".pb.ts", the Dart forms, any
// path holding ".pb."). Such a file defines stubs and calls nothing.
bool is_generated_protocol_file(std::string_view rel_path);

// One extension removed, every '/' and '\' replaced by "::".
std::string module_path_for(std::string_view rel_path);

}  // namespace tarnwick
