// Scans shared by the React, Vue and Angular extractors: identifiers at a
// line's start, "use" functions, quoted route paths and the nodes they make.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"
#include "extractors/extractor_output.h"

namespace tarnwick {

// The longest prefix of ASCII letters, digits, "_" and "$"; none when empty.
std::optional<std::string_view> js_identifier_prefix(std::string_view text);

// The literal at the start of the text (", ' or `; a backslash skips the next
// byte), as written; none when the text is shorter than two bytes, does not
// begin with a quote or the literal is unclosed.
std::optional<std::string_view> route_path_literal(std::string_view text);

// The literal read by route_path_literal after every occurrence of "path:"
// (white space after the colon skipped), in text order, when the file sets
// up a client-side router: it imports from a router package
// ("react-router-dom", "vue-router", "@angular/router", ...) or holds a
// router's own words ("<Route", "createRouter(", "createBrowserRouter(",
// "RouterModule.for", a "routes:" option, a "routes = [" table). None in any
// other file: there a "path:" key names something else (a generated RPC
// client's method path, a file a configuration loads).
std::vector<std::string_view> router_path_values(std::string_view text);

// Names of functions declared by "export function", "function", or (with an
// arrow on the line) "export const" / "const", that are "use" followed by a
// capital letter (hooks, composables); in line order, repeats kept.
std::vector<std::string> use_function_names(std::string_view text);

// Ascending byte order without repeats.
template <typename Text>
void sort_unique(std::vector<Text>& items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// A node "{module qname}::{name}" of the kind, parent the module.
void push_module_member(OutputBuilder& builder, NodeKind kind, std::string_view module_qname, std::string_view name);

// The ROUTE "GET {path}" with its ROUTE_METHOD Text "GET" cell and no parent,
// unless the call has made it already.
void push_client_route(OutputBuilder& builder, std::string_view path);

}  // namespace tarnwick
