// Two rules applied to every call expression of a Go function or method
// body: outgoing HTTP requests become ENDPOINT nodes with a CALLS edge, and
// SQL statements written as string literals link the caller to one
// DATA_ENTITY node per table.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/code/go/go_file.h"
#include "text/text_scan.h"

namespace tarnwick {

// "Get"/"GET" -> "GET", ... "Options"/"OPTIONS" -> "OPTIONS"; nothing else.
std::optional<std::string_view> go_client_method(std::string_view name);

// http.Get/Post/... with a literal URL, http.NewRequest(WithContext) with
// literal method and URL, and the method-named calls on client-like
// receivers (client.Get, c.Post): one ENDPOINT per method and URL path,
// Strong, with a CALLS edge from the caller for every call.
void go_http_client_call(TSNode call, NodeId caller, const GoFile& file, GoState& state);

// The table names of an SQL text (a literal's raw body, the blanks it
// writes as escapes read as white space; the names are views of it), in
// keyword order FROM, JOIN, INTO, UPDATE and then by position, each where
// the words after it read as the rest of a statement (fits_table_reference);
// duplicates stay. The quote at `quote_close` closes the statement the
// body shows in quotes (sql_from_statement's) and opens no string.
std::vector<std::string_view> sql_table_names(std::string_view body, std::size_t quote_close = npos);

// The string-literal arguments of the call that are SQL (is_sql_text: a
// statement keyword first with its required part, a JOIN clause, a
// parenthesised statement or a batch holding a statement) link the
// caller to "data_entity:sql:{table}" (Medium, no cells), once per caller
// and table in this file.
void go_sql_entities(TSNode call, NodeId caller, const GoFile& file, GoState& state);

}  // namespace tarnwick
