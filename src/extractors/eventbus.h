// Text scanner: Event emitters and event handlers. Each table row is one
// emit or subscribe call form; a row that occurs outside the comments of the
// file's language makes at most one node from its first such occurrence:
// named after the quoted event name right after it (no name, no node; an
// interpolated literal names none either), or, for the rows that take no
// literal, after the pattern itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The event name quoted right after the first occurrence of `pattern`: white
// space, then a single- or double-quoted literal of 1 to 128 bytes (no
// escapes; no "(" is skipped). None otherwise.
std::optional<std::string_view> event_name_literal(std::string_view text, std::string_view pattern);

// The name of a row that takes no literal: the pattern without its leading
// and trailing "." and then without its trailing "(" ("handle_event" stays).
std::string event_fallback_name(std::string_view pattern);

// EVENT_EMITTER "event_emit:{name}" / EVENT_HANDLER "event_handle:{name}",
// Weak, one per distinct name. `language` is a tag of the language table.
ExtractorOutput extract_event_emitters(std::string_view text, std::string_view language, NodeId module_id,
                                      RepoId repo);
ExtractorOutput extract_event_handlers(std::string_view text, std::string_view language, NodeId module_id,
                                      RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> event_emitter_triggers();
std::vector<std::string_view> event_handler_triggers();

}  // namespace tarnwick
