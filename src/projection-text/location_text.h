// Reads a node's location out of its POSITION cell by plain text search: the
// payload is always written compactly by our own template, so no JSON parser
// is needed, and the file text is returned exactly as stored (still escaped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "code-domain/records.h"

namespace tarnwick {

struct NodeLocation3 {
    std::string file;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

std::string_view leading_digits(std::string_view text);
// The leading ASCII digits as an unsigned 32-bit number; none when there are
// no digits or the value is too large (however many digits follow).
std::optional<std::uint32_t> leading_u32(std::string_view text);
std::optional<std::string_view> json_find_file(std::string_view payload);
std::optional<std::uint32_t> json_find_u32(std::string_view payload, std::string_view key);

// From the first POSITION cell with a Json payload; stored 0-based rows.
std::optional<NodeLocation3> node_location(const Node& node);

}  // namespace tarnwick
