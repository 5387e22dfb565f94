// Text scanner: Event emitters and event handlers. Each table row is one
// emit or subscribe call form; a row that occurs makes at most one node,
// named after the quoted event name right after its first occurrence, or
// after the pattern itself.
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

// The name a row falls back to: the pattern without its leading and trailing
// "." and then without its trailing "(" (".emit(" gives "emit").
std::string event_fallback_name(std::string_view pattern);

// EVENT_EMITTER "event_emit:{name}" / EVENT_HANDLER "event_handle:{name}",
// Weak, one per distinct name.
ExtractorOutput extract_event_emitters(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_event_handlers(std::string_view text, NodeId module_id, RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> event_emitter_triggers();
std::vector<std::string_view> event_handler_triggers();

}  // namespace tarnwick
