// Definition rules of the Python parser: module-level classes with bases,
// methods and attributes, module-level and nested functions, the attributes
// methods reach through self, and the type references annotations and
// call-built values make.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "parsers/code/python/python_file.h"

namespace tarnwick {

// The 37 typing and builtin names never worth a type reference.
bool is_python_builtin_type(std::string_view name);

void parse_python_class(TSNode class_node, const PythonFile& file, PythonState& state);

// A function under the MODULE; the functions nested in it are handled too,
// without recursion.
void parse_python_function(TSNode function, std::vector<TSNode> decorators, const PythonFile& file,
                           PythonState& state);

}  // namespace tarnwick
