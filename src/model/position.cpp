#include "model/position.h"

#include <cstring>

#include "text/json_reader.h"
#include "text/json_text.h"

namespace tarnwick {
namespace {

// Any conforming JSON is read, however deep, and of a key given twice the
// last counts.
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
        } else if (**key == "end_line") {
            ok = read_integer_member(cursor, members.end_line);
        } else {
            ok = json_skip_value(cursor).ok();
        }
        if (!ok) return false;
    }
}

// A JSON integer as location_json writes it: "0" or digits without a leading
// zero, few enough to fit 64 bits with room to spare.
std::optional<std::int64_t> take_plain_row(std::string_view& rest) {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0 || n > 18 || (n > 1 && rest[0] == '0')) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value * 10 + (rest[i] - '0');
    rest.remove_prefix(n);
    return value;
}

bool take(std::string_view& rest, std::string_view expected) {
    if (!rest.starts_with(expected)) return false;
    rest.remove_prefix(expected.size());
    return true;
}

// Printable ASCII without backslashes: a path that JSON writes as it is.
// Eight bytes are tested at a time, each test setting the high bit of some
// byte exactly when a byte of the word fails it.
bool is_plain_path(std::string_view path) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t failed = 0;
    std::size_t at = 0;
    for (; at + 8 <= path.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, path.data() + at, 8);
        const std::uint64_t control = (word - ones * 0x20) & ~word;  // a byte below 0x20
        const std::uint64_t high = (word + ones * (0x7f - 0x7e)) | word;  // above 0x7e
        const std::uint64_t backslash = word ^ (ones * '\\');
        failed |= (control | high | ((backslash - ones) & ~backslash)) & highs;
    }
    for (; at < path.size(); ++at) {
        const char c = path[at];
        if (static_cast<unsigned char>(c - 0x20) >= 0x5f || c == '\\') return false;
    }
    return failed == 0;
}

struct PlainMembers {
    std::string_view file;  // a piece of the payload
    std::optional<std::int64_t> start_line;
    std::optional<std::int64_t> end_line;
};

// The members of a payload written exactly as location_json or
// file_location_json write it for a path of printable ASCII without quotes
// or backslashes; nothing for any other text, which the JSON reader then
// reads. Nearly every payload has this form, and reading it so is the same
// as reading it as JSON, without the reader's cost per node.
std::optional<PlainMembers> read_plain_members(std::string_view payload) {
    std::string_view rest = payload;
    if (!take(rest, "{\"file\":\"")) return std::nullopt;
    const std::size_t end = rest.find('"');
    if (end == std::string_view::npos || !is_plain_path(rest.substr(0, end))) return std::nullopt;
    PlainMembers members;
    members.file = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (rest == "}") return members;
    if (!take(rest, ",\"start_line\":")) return std::nullopt;
    members.start_line = take_plain_row(rest);
    if (!members.start_line || !take(rest, ",\"end_line\":")) return std::nullopt;
    members.end_line = take_plain_row(rest);
    if (!members.end_line || rest != "}") return std::nullopt;
    return members;
}

// A 1-based line as the line-range text writes it, as a 0-based row.
std::optional<std::int64_t> line_as_row(std::string_view digits) {
    std::string_view rest = digits;
    const auto line = take_plain_row(rest);
    if (!line || !rest.empty() || *line == 0) return std::nullopt;
    return *line - 1;
}

}  // namespace

std::string location_json(std::string_view path, std::uint32_t start_row, std::uint32_t end_row) {
    std::string json = "{\"file\":";
    append_json_string(json, path);
    json += ",\"start_line\":";
    json += std::to_string(start_row);
    json += ",\"end_line\":";
    json += std::to_string(end_row);
    json += '}';
    return json;
}

std::string file_location_json(std::string_view path) {
    std::string json = "{\"file\":";
    append_json_string(json, path);
    json += '}';
    return json;
}

std::optional<PositionMembers> read_position_members(std::string_view payload) {
    if (const auto plain = read_plain_members(payload)) {
        return PositionMembers{std::string(plain->file), plain->start_line, plain->end_line};
    }
    JsonCursor cursor{payload, position_json_options};
    PositionMembers members;
    const bool read = json_peek(cursor) == '{' ? read_members(cursor, members) : json_skip_value(cursor).ok();
    if (!read || !json_finish(cursor)) return std::nullopt;
    return members;
}

std::optional<std::uint32_t> stored_row(std::optional<std::int64_t> member) {
    if (!member || *member < 0 || *member > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(*member);
}

std::optional<PositionMembers> read_line_range_position(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view lines = text.substr(colon + 1);
    const std::size_t dash = lines.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto start = line_as_row(lines.substr(0, dash));
    const auto end = line_as_row(lines.substr(dash + 1));
    if (!start || !end || *start > *end) return std::nullopt;
    return PositionMembers{std::string(text.substr(0, colon)), start, end};
}

const SharedText* position_payload(std::span<const Cell> cells) {
    for (const Cell& cell : cells) {
        if (cell.kind != cell_type::POSITION) continue;
        if (const auto* json = std::get_if<JsonPayload>(&cell.payload)) return &json->json;
    }
    return nullptr;
}

std::optional<PositionMembers> node_position_members(std::span<const Cell> cells) {
    for (const Cell& cell : cells) {
        if (cell.kind != cell_type::POSITION) continue;
        if (const auto* json = std::get_if<JsonPayload>(&cell.payload)) return read_position_members(json->json);
        if (const auto* text = std::get_if<TextPayload>(&cell.payload)) {
            if (auto members = read_line_range_position(text->text)) return members;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> plain_position_file(std::span<const Cell> cells) {
    for (const Cell& cell : cells) {
        if (cell.kind != cell_type::POSITION) continue;
        const auto* json = std::get_if<JsonPayload>(&cell.payload);
        if (json == nullptr) return std::nullopt;
        const auto plain = read_plain_members(json->json);
        if (!plain) return std::nullopt;
        return plain->file;
    }
    return std::nullopt;
}

std::vector<std::string> position_files(std::span<const Cell> cells) {
    std::vector<std::string> files;
    for (const Cell& cell : cells) {
        if (cell.kind != cell_type::POSITION) continue;
        std::optional<PositionMembers> members;
        if (const auto* json = std::get_if<JsonPayload>(&cell.payload)) members = read_position_members(json->json);
        if (const auto* text = std::get_if<TextPayload>(&cell.payload)) members = read_line_range_position(text->text);
        if (members && members->file) files.push_back(std::move(*members->file));
    }
    return files;
}

std::optional<Position> node_position(std::span<const Cell> cells) {
    auto members = node_position_members(cells);
    if (!members || !members->file) return std::nullopt;
    const auto start = stored_row(members->start_line);
    const auto end = stored_row(members->end_line);
    if (!start || !end) return std::nullopt;
    return Position{std::move(*members->file), *start, *end};
}

}  // namespace tarnwick
