// The Go parser: structs, interfaces, functions, methods (under their
// receiver type when it is declared in the same file), documented or
// computed package variables and constants as STATE_VAR, imports relative to
// the go.mod module path, calls, route registrations, HTTP client calls and
// SQL data entities.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_go(const SharedText& source, std::string_view rel_path, std::string_view module_path, std::string_view go_module_path, RepoId repo);

// The import path as a module qualified name, "/" -> "::". An import of a
// package inside the go.mod module (whole path segments only) is rooted at
// the module: the module path removed from its front, leading '/' dropped,
// and "::" put before it (shop/core/internal/cart in module shop/core gives
// ::internal::cart). Any other import keeps its whole path. Nothing for an
// import of the module itself.
std::optional<std::string> go_import_module(std::string_view import_path, std::string_view go_module_path);

// The type name a method's receiver names: *Server, Server[T], *Server[T] and
// pkg.Server all give Server.
std::string_view go_receiver_type_name(TSNode type, const SourceText& source);

}  // namespace tarnwick
