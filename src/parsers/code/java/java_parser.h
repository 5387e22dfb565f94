// The Java parser entry: one file's text to one FileParse. Kotlin files take
// the same road: the Java grammar reads what it can of them and the
// whole-text route scans find their routing calls.
//
// This component holds the entry and the declaration walk: imports, types
// (nested to any depth), constants, entity classes, repository types and the
// references for inheritance and injection. Methods and routes are their own
// components.
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_java(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// Whether the annotation text (for example "@Entity") occurs in the text not
// followed by an ASCII letter, digit or '_': "@Entity" is found in
// "@Entity(name)" but not in "@EntityListeners". What stands before an
// occurrence is not looked at.
bool contains_java_annotation(std::string_view text, std::string_view annotation);

}  // namespace tarnwick
