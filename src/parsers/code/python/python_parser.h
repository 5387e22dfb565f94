// The Python parser entry: one file's text to one FileParse. This component
// holds the entry and the module-level rules (module node and docstring,
// imports, module constants, the table-name pre-pass); definitions, calls and
// routes are their own components working on the same PythonState.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/parse_records.h"
#include "parsers/code/python/python_syntax.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_python(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// CODE and POSITION of a definition, then DOC when it has a docstring.
std::vector<Cell> python_node_cells(TSNode node, const SourceText& source, std::string_view rel_path);

// python_node_cells for a definition whose body field the caller has looked
// up already (absent when it has none).
std::vector<Cell> python_definition_cells(TSNode node, std::optional<TSNode> body, const SourceText& source,
                                          std::string_view rel_path);

// The content of a string literal: prefix letters and quotes removed.
std::string_view strip_python_string_quotes(std::string_view literal);

struct DecoratedDefinition {
    std::vector<TSNode> decorators;
    std::optional<TSNode> definition;  // a function_definition or class_definition
};

DecoratedDefinition split_decorated_definition(TSNode decorated);

}  // namespace tarnwick
