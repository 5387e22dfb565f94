// The Clojure parser: top-level def forms (FUNCTION), deftype and defrecord
// (STRUCT), defprotocol (INTERFACE with a METHOD per signature), the imports
// of ns :require/:use clauses and require forms, the calls of each
// definition, then the route scans of clojure_routes.h over the whole text.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_clojure(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The text of a list's first symbol (not necessarily its first element: in
// (:name user) it is user), without the reader metadata written in front of
// it; none when the list holds no symbol.
std::optional<std::string_view> clojure_head_symbol(TSNode list, const SourceText& source);

// The text of a list's second symbol without its reader metadata:
// (def ^:private store ...) gives store.
std::optional<std::string_view> clojure_name_symbol(TSNode list, const SourceText& source);

}  // namespace tarnwick
