// Text scanner: Data sources (databases, caches, blob stores, search indexes, email services)
// and data entities a file accesses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"
#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {

// A source counts where its word stands as a word of its own in the file's
// code or literals, never in a comment (a licence header) of the file's
// language (`language`, a tag of the language table).
ExtractorOutput extract_data_sources(std::string_view text, std::string_view language, NodeId module_id,
                                     RepoId repo);
// SQL table names and graph labels are read only from SQL text and graph
// queries inside the string literals of the file's language, never from its
// comments, imports or code.
ExtractorOutput extract_data_entities(std::string_view text, std::string_view language, NodeId module_id,
                                      RepoId repo);

// Where an entity lives; its text form names it in "data_entity:{store}:{name}".
enum class EntityStore : std::uint8_t { Sql, Nosql, Graph };

std::string_view entity_store_text(EntityStore store);

// A table name from SQL or an ORM declaration, cleaned: trimmed, the part
// after the last dot, identifier bytes only, not an SQL word such as WHERE.
std::optional<std::string_view> normalize_entity_name(std::string_view candidate);

// The raw content of the first ", ' or ` literal of the text (a backslash
// skips the byte after it); none when there is none or it is unclosed.
std::optional<std::string_view> first_quoted_literal_content(std::string_view text);

// Makes the DATA_ENTITY node and its ACCESSES_DATA edge for a name that is
// not blank, not all digits, not a stop word and new in this call.
void emit_data_entity(OutputBuilder& context, EntityStore store, std::string_view name);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> data_source_triggers();
// The entity scan finds nothing without one of the first words (byte for
// byte) or of the second (in any ASCII case).
std::vector<std::string_view> data_entity_triggers();
std::vector<std::string_view> data_entity_any_case_triggers();

}  // namespace tarnwick
