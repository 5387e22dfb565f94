// The IMPORTS cell: every node of a code file carries the sorted list of the
// external packages that file imports, so a reader of any node sees its
// file's dependencies without following IMPORTS edges (which only exist for
// modules inside the repository).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/parse_records.h"

namespace tarnwick {

// The external package an import text names, by the rules of the language
// (the engine's language name, compared exactly), or nothing for standard
// libraries, relative imports and texts with no package. Examples:
//   go          github.com/gin-gonic/gin/binding -> github.com/gin-gonic/gin
//   rust        mycrate::parser::Node            -> mycrate
//   dart        package:provider/provider.dart   -> provider
//   java        org.springframework.web.bind     -> org.springframework
//   python      os.path                          -> os
//   c_cpp       <sys/types.h>                    -> sys
//   typescript  @angular/core/testing            -> @angular/core
//   other       rails/all                        -> rails
std::optional<std::string> external_package(std::string_view text, std::string_view language);

// The payload ["a","b"]: names JSON-escaped, in the set's (byte) order.
std::string imports_payload(const std::set<std::string>& packages);

// Appends one IMPORTS cell listing the file's external packages to every node
// of the parse, in node order ("[]" when there are none); the cells share one
// payload. The import texts
// are Module paths and the modules of absolute (level 0) Symbol imports.
void attach_imports_cell(FileParse& parse, std::string_view language);

}  // namespace tarnwick
