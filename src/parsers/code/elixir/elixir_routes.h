// The Phoenix router scan of every Elixir file: a word scan over the raw text
// (strings and comments included) that follows scope blocks by a stack of
// path prefixes, makes one route per verb macro and five per `resources`,
// and keeps only the first route of each (method, path) key in the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/parse_records.h"

namespace tarnwick {

// The first double-quoted string of the text: its opening quote must come
// before the first line feed; the closing quote may lie on any later line (a
// backslash makes the next byte ordinary). The bytes between the quotes as
// written; none when no quote opens on the first line or it is not closed.
std::optional<std::string_view> elixir_first_quoted(std::string_view text);

// The scope prefixes, bottom first, joined with the path: empty prefixes add
// nothing, every other one adds '/' (unless it starts with one) and itself
// without trailing '/'; then the path, after a '/' unless it starts with one.
std::string join_scope_path(const std::vector<std::string>& scopes, std::string_view path);

// Pushes the routes of the text (Medium ROUTE nodes) and, for a verb whose
// line names a handler after its path, a Bare HANDLED_BY reference.
void scan_elixir_routes(std::string_view text, NodeId module_id, RepoId repo, FileParse& parse);

}  // namespace tarnwick
