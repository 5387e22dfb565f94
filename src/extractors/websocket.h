// Text scanner: WebSocket handlers and clients.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The quoted target at the start of `text` (after white space, line breaks
// included): the body of a '...' or "..." literal of 1 to 256 bytes, no
// escapes. A ws:// or wss:// URL is cut to its path (query string kept); a URL
// without a path stays whole, scheme included. Nothing when no quote comes
// first, the literal is unclosed, empty or too long.
std::optional<std::string_view> ws_target_literal(std::string_view text);

// Patterns count in code only: not in a comment, a docstring or a
// documentation attribute of the file's language (`language`, a tag of the
// language table), and not at all where an import of a mock binds the name.
// The socket.io client's "io(" counts only where the file imports that
// client. A target is read only from a literal that opens right after the
// pattern: never across the closing quote of a literal of the file's
// language that the pattern stands in.
ExtractorOutput extract_ws_handlers(std::string_view text, std::string_view language, NodeId module_id,
                                    RepoId repo);
ExtractorOutput extract_ws_clients(std::string_view text, std::string_view language, NodeId module_id,
                                   RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> ws_handler_triggers();
std::vector<std::string_view> ws_client_triggers();

}  // namespace tarnwick
