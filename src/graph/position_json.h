// The members of a POSITION payload that location records use. The payload is
// read as real JSON (payloads may come from stores written by other builds),
// but only two top-level members matter, so no document tree is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct PositionMembers {
    std::optional<std::string> file;        // the "file" member when it is a string (unescaped)
    std::optional<std::int64_t> start_line;  // "start_line" when an integer fitting int64
};

// None when the text is not exactly one JSON value (surrounding white space
// allowed). A value that is not an object gives both members absent; of
// duplicate keys the last wins. Nesting depth is bounded only by the text
// (an explicit stack, no recursion).
std::optional<PositionMembers> read_position_members(std::string_view text);

}  // namespace tarnwick
