/*
 * Reads the file and rows of a node from the Json text of its POSITION cell by searching for fixed
 * key patterns instead of parsing. node_location takes the first POSITION cell that has a Json
 * payload. It reads the file up to the next quote after "file":" and the digits after
 * "start_line": and "end_line":, and it returns nothing if any of the three is missing.
 */
#include "projection-text/location_text.h"

namespace tarnwick {

std::string_view leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return text.substr(0, n);
}

std::optional<std::uint32_t> leading_u32(std::string_view text) {
    const std::string_view digits = leading_digits(text);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Overflow is checked after each digit, so a very long digit run stops early and never
        // wraps: "4294967295" passes, while "4294967296" gives none.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string_view> json_find_file(std::string_view payload) {
    constexpr std::string_view needle = "\"file\":\"";
    const auto at = payload.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const auto begin = at + needle.size();
    const auto close = payload.find('"', begin);
    if (close == std::string_view::npos) return std::nullopt;
    return payload.substr(begin, close - begin);
}

std::optional<std::uint32_t> json_find_u32(std::string_view payload, std::string_view key) {
    std::string needle;
    needle.reserve(key.size() + 3);
    needle += '"';
    needle += key;
    needle += "\":";
    // The key must be followed directly by the colon and the digits; with a space after the colon,
    // leading_u32 finds no digits.
    const auto at = payload.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return leading_u32(payload.substr(at + needle.size()));
}

std::optional<NodeLocation3> node_location(const Node& node) {
    for (const Cell& cell : node.cells) {
        if (cell.kind != cell_type::POSITION) continue;
        const auto* json = std::get_if<JsonPayload>(&cell.payload);
        if (!json) continue;
        const auto file = json_find_file(json->json);
        const auto start = json_find_u32(json->json, "start_line");
        const auto end = json_find_u32(json->json, "end_line");
        // The first POSITION cell with a Json payload decides the result: if it lacks a piece,
        // later cells are not tried.
        if (!file || !start || !end) return std::nullopt;
        return NodeLocation3{std::string(*file), *start, *end};
    }
    return std::nullopt;
}

}  // namespace tarnwick
