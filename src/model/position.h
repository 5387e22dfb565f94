// The POSITION payload: where a node's source lies, written by one template
// and read back by one reader.
//
// Written compactly as {"file":"<path>","start_line":<row>,"end_line":<row>}
// with the repository-relative path JSON-escaped and the start and end rows
// of the syntax node, 0-based exactly as tree-sitter reports them.
//
// Read as JSON, so an escaped quote or backslash in a path reads back as the
// path itself; any conforming JSON is accepted, since a store written by
// another build may hold it.
//
// Stores written by engines before 0.4.25 may hold a Text payload
// "{path}:{first}-{last}" instead, with 1-based lines (their Terraform
// nodes); it is read as the file and the 0-based rows it names, so such a
// store still loads with its positions. No producer writes it any more.
//
// Which payload counts: a node can carry several POSITION cells (merging
// keeps the cells of every producer of one node). The node's position is read
// from its first POSITION cell with a Json payload or a Text payload of the
// line-range form, and from that cell only; when a Json payload lacks a
// member, the node has no such member, and later cells are never tried. Only listings of every file a node spans (the module
// lines of the dense text, the languages of the coverage notes) look at
// every POSITION cell.
//
// Rows: the stored values are 0-based. The dense text and the JSON query
// records print them as stored; nodes_json and the prose print 1-based lines
// (stored row plus one).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace tarnwick {

struct Position {
    std::string file;
    std::uint32_t start_line = 0;  // 0-based row
    std::uint32_t end_line = 0;    // 0-based row
};

std::string location_json(std::string_view path, std::uint32_t start_row, std::uint32_t end_row);
// {"file":"<path>"}: the position of a node that has a file but no rows (a
// class attribute gathered from several assignments).
std::string file_location_json(std::string_view path);

// The members of one payload as it holds them: each absent when missing or
// of another type; of a key given twice the last counts.
struct PositionMembers {
    std::optional<std::string> file;         // when a string (unescaped)
    std::optional<std::int64_t> start_line;  // when an integer fitting 64 bits
    std::optional<std::int64_t> end_line;
};

// None when the text is not exactly one JSON value (surrounding white space
// allowed); a value that is not an object has no members. Nesting depth is
// bounded only by the text (an explicit stack, no recursion).
std::optional<PositionMembers> read_position_members(std::string_view payload);

// A member row as a stored 32-bit row: none when absent, negative or too large.
std::optional<std::uint32_t> stored_row(std::optional<std::int64_t> member);

// The line-range text "{path}:{first}-{last}" (lines 1-based, decimal without
// leading zeros, first not after last; the path is everything before the last
// ':' and not empty) as the members it stands for, rows 0-based; none for any
// other text.
std::optional<PositionMembers> read_line_range_position(std::string_view text);

// The node's first Json POSITION payload, or null.
const SharedText* position_payload(std::span<const Cell> cells);

// The members of the payload that gives the node's position (the rule
// above); none without one or when a Json payload does not parse.
std::optional<PositionMembers> node_position_members(std::span<const Cell> cells);

// The file of the node's position when the payload that gives it (the rule
// above) is a Json one written as location_json or file_location_json write
// it for a path of printable ASCII without quotes or backslashes, as nearly
// every payload is: a piece of that payload, read without allocating. None
// for any other node, whose file node_position_members reads.
std::optional<std::string_view> plain_position_file(std::span<const Cell> cells);

// Every file the node's POSITION cells name, in cell order, each Json or
// line-range payload read on its own (a module folded from a C file and its
// header of the same stem names both).
std::vector<std::string> position_files(std::span<const Cell> cells);

// The node's position when the payload holds all three members with rows that
// fit 32 bits.
std::optional<Position> node_position(std::span<const Cell> cells);

}  // namespace tarnwick
