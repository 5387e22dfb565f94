// Definition rules of the Python parser: module-level classes with bases,
// methods and attributes, module-level and nested functions, the attributes
// methods reach through self, and the type references annotations and
// call-built values make.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "parsers/code/python/python_file_state.h"

namespace tarnwick {

// The 37 typing and builtin names never worth a type reference.
bool is_python_builtin_type(std::string_view name);

void parse_python_class(TSNode class_node, const PythonFile& file, PythonFileState& state);

// A function under the MODULE (parent_is_function false) or nested in a
// FUNCTION; nested functions below it are handled too, without recursion.
void parse_python_function(TSNode function, std::string_view parent_qname, NodeId parent_id,
                           bool parent_is_function, std::vector<TSNode> decorators,
                           const PythonFile& file, PythonFileState& state);

}  // namespace tarnwick
