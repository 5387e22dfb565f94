// C and C++ source files: functions, classes and structs with their inline
// member functions, enums, named namespaces, quoted includes and the calls
// made in function bodies. Headers ending in .h are read with the C grammar.
#pragma once

#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "base/result.h"
#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_c_cpp(const SharedText& source, std::string_view rel_path, std::string_view module_path, bool is_cpp, RepoId repo);

// The name of a function from its declarator chain: through pointer,
// reference, function and parenthesised declarators down to the declared
// name ("getRef" for int& getRef(), "Point::dist" for an out-of-class
// definition, "~Point" for a destructor).
std::string c_cpp_declarator_name(TSNode declarator, const SourceText& source);

}  // namespace tarnwick
