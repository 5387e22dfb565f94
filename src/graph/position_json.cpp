#include "graph/position_json.h"

#include "code-domain/json_reader.h"

namespace tarnwick {
namespace {

// Payloads may come from stores written by other builds: any conforming JSON
// is read, however deep, and of a key given twice the last counts.
constexpr JsonOptions position_json_options{.max_depth = json_unlimited_depth,
                                            .duplicate_keys = JsonDuplicateKeys::Allow};

// A string member: kept when the value is a string, absent for any other value.
bool read_text_member(JsonCursor& cursor, std::optional<std::string>& out) {
    if (json_peek(cursor) != '"') {
        out.reset();
        return json_skip_value(cursor).ok();
    }
    auto text = json_read_string(cursor);
    if (!text) return false;
    out = std::move(*text);
    return true;
}

// An integer member: kept when the value is an integer that fits 64 bits.
bool read_integer_member(JsonCursor& cursor, std::optional<std::int64_t>& out) {
    const char c = json_peek(cursor);
    if (c != '-' && (c < '0' || c > '9')) {
        out.reset();
        return json_skip_value(cursor).ok();
    }
    const auto number = json_read_number(cursor);
    if (!number) return false;
    out = json_integer(*number);
    return true;
}

bool read_members(JsonCursor& cursor, PositionMembers& members) {
    if (!json_open_object(cursor)) return false;
    for (;;) {
        const auto key = json_next_key(cursor);
        if (!key) return false;
        if (!*key) return true;
        bool ok = true;
        if (**key == "file") {
            ok = read_text_member(cursor, members.file);
        } else if (**key == "start_line") {
            ok = read_integer_member(cursor, members.start_line);
        } else {
            ok = json_skip_value(cursor).ok();
        }
        if (!ok) return false;
    }
}

}  // namespace

std::optional<PositionMembers> read_position_members(std::string_view text) {
    JsonCursor cursor{text, position_json_options};
    PositionMembers members;
    const bool read = json_peek(cursor) == '{' ? read_members(cursor, members) : json_skip_value(cursor).ok();
    if (!read || !json_finish(cursor)) return std::nullopt;
    return members;
}

}  // namespace tarnwick
