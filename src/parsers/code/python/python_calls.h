// Calls in Python bodies: HTTP-client calls become ENDPOINT nodes, queries of
// this file's table models become ACCESSES_DATA edges, and every call with a
// usable callee becomes a pending call, resolved inside the file when it can
// be (resolve_file_calls) and otherwise handed to the linker. Also the
// url()/path()/re_path() route declarations of module-level statements.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/code/python/python_file.h"

namespace tarnwick {

// What a body walk does with one "call" node outside nested definitions.
void python_call_step(TSNode call, NodeId caller, std::optional<NodeId> calling_class,
                      const PythonFile& file, PythonState& state);

// The calls of a module-level statement, made by the MODULE, and the
// url()/path()/re_path() route declarations among them.
void python_module_statement_calls(TSNode statement, const PythonFile& file, PythonState& state);

// Named children of an argument list except keyword arguments.
std::vector<TSNode> positional_arguments(TSNode argument_list);

bool is_super_call(TSNode call, const SourceText& source);

// The URL text of a string literal, interpolations written as "${…}";
// Medium confidence when it holds an interpolation.
std::pair<std::string, Confidence> python_url_literal(TSNode argument, const SourceText& source);

bool is_http_client_receiver(std::string_view receiver);

// The first single- or double-quoted literal of a text, 1 to 256 bytes,
// exactly as written.
std::optional<std::string_view> first_quoted_literal(std::string_view text);

std::optional<CallQualifier> python_call_qualifier(TSNode call, const SourceText& source);

}  // namespace tarnwick
