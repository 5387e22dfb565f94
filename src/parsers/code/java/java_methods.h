// Methods and constructors of Java types: the METHOD node, the calls of its
// body for the linker, the template- and reactive-style HTTP client calls as
// ENDPOINT nodes, and the annotation routes the method handles.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "parsers/code/java/java_file.h"

namespace tarnwick {

// A declaration without a name gives nothing.
// `route_type` is the type's entry in out.route_prefixes.
void walk_java_method(TSNode declaration, const Scope& type, std::size_t route_type, const JavaFile& file,
                      JavaParse& out);

// The HTTP method named as HttpMethod.X in the first argument that names one
// (upper-cased), for exchange(...)/execute(...) and method(...) calls.
std::optional<std::string> java_http_method_in_args(std::optional<TSNode> arguments, const JavaFile& file);

// The longest prefix made of ASCII letters.
std::string_view leading_ascii_letters(std::string_view text);

}  // namespace tarnwick
