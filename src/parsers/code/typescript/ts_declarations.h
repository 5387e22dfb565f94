// The top-level walk of a TypeScript-family file: functions (declared or
// assigned as function expressions), interfaces, classes with their heritage,
// methods and constructor injection, documented or long exported constants,
// and import statements.
#pragma once

#include <optional>
#include <string>

#include <tree_sitter/api.h>

#include "parsers/code/typescript/ts_file.h"

namespace tarnwick::typescript {

// One top-level statement (parent the root), or the declaration inside an
// export (parent the export statement).
void visit_top_level(ScriptParse& ts, TSNode node, TSNode parent);

void visit_class(ScriptParse& ts, TSNode node, TSNode parent);
void visit_import(ScriptParse& ts, TSNode node);
// STATE_VAR nodes for the constants of an exported lexical declaration.
void export_state_vars(ScriptParse& ts, TSNode declaration);

// After the walk: a heritage edge whose base this file does not declare is
// replaced by a reference the linker resolves (through the imports, or the
// one type of that name), so no edge is left pointing at an id without a node.
void settle_heritage(ScriptParse& ts);

// The short name of a heritage or parameter type: Base, ns.Base -> Base,
// Repo<User> -> Repo; nothing for a comment or an empty text.
std::optional<std::string> type_ref_name(TSNode node, const SourceText& source);

// Whether the node carries one of the decorators Component, Directive,
// Injectable or Pipe (called or not, qualified or not).
bool has_di_decorator(TSNode node, const SourceText& source);

}  // namespace tarnwick::typescript
