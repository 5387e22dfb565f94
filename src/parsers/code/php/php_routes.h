// PHP routes: Symfony-style #[Route(...)] attributes on classes and methods
// (Strong, handled by the declaration), and five passes over the file text
// for Laravel facade calls, resource and API-resource declarations, Slim-style
// chained verbs and ->map([...]) method lists (Medium). The passes take only
// calls made on a router (Route::, $router, $route, $routes, $app, $group, a
// router property such as $this->router, the variable a ->group( callback
// receives, $this inside a callback that receives none, and calls chained on
// these) whose path argument is itself a string literal: a test's
// $this->get('/x'), an HTTP client's $client->get('/x') or a file helper's
// $files->delete($dir.'/x') are no routes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <tree_sitter/api.h>

#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

// A delimited piece of text: what stands between the delimiters, and the
// offset just after the closing one.
struct PhpDelimited {
    std::string_view content;
    std::size_t end = 0;
    bool operator==(const PhpDelimited&) const = default;
};

// The first quoted string anywhere in the text: the first ' or " opens, the
// next unescaped same character closes (a backslash makes the character after
// it ordinary). None without a quote or when the string is never closed.
std::optional<PhpDelimited> php_first_quoted(std::string_view text);

// The body of a bracketed list the text begins with, nested brackets and
// quoted strings stepped over. None when the text does not begin with "[",
// is only "[", or the bracket is never closed.
std::optional<PhpDelimited> php_bracket_body(std::string_view text);

// Routes of the #[Route(...)] attributes in the declaration's text, each
// handled by `handler`.
void scan_php_route_attributes(TSNode declaration, const SourceText& source, NodeId handler, RepoId repo, FileParse& out);

// Routes registered in the file text; handlers named by facade calls become
// references from the route, resolved by the linker.
void scan_php_route_text(std::string_view source, NodeId module_id, RepoId repo, FileParse& out);

}  // namespace tarnwick
