// Text scanner: GraphQL operations and resolvers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The name of a named operation at the start of a document ("query Name",
// "mutation Name", "subscription Name", keyword and name one space apart,
// leading white space skipped); nothing for anonymous or shorthand documents.
std::optional<std::string_view> graphql_operation_name(std::string_view text);

// The longest prefix whose characters are Unicode alphabetic or numeric, or
// "_"; possibly empty. Stops at an invalid UTF-8 byte.
std::string_view leading_identifier(std::string_view text);

// Whether a non-empty text starts with an alphabetic character or "_" and
// continues with alphanumeric characters or "_" (Unicode).
bool is_graphql_identifier(std::string_view text);

ExtractorOutput extract_graphql_operations(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_graphql_resolvers(std::string_view text, NodeId module_id, RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> graphql_operation_triggers();
std::vector<std::string_view> graphql_resolver_triggers();

}  // namespace tarnwick
