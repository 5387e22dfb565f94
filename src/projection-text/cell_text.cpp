/*
 * Appends one cell of a node block to a text buffer. render_cell_line picks the form from the
 * payload: a POSITION cell with a Json payload becomes a compact "file:start-end", a bytes payload
 * becomes a size placeholder, and any other payload becomes either a one-line preview or, in full
 * mode, every line indented. Every one-line form starts with append_label_head, which pads the
 * label so values line up in one column. cell_line_size_bound follows the same branches to give
 * the size to reserve before rendering.
 */
#include "projection-text/cell_text.h"

#include <algorithm>
#include <array>

#include "model/position.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// Labels shorter than this are padded with spaces; a longer one is not cut and is simply followed
// by one space.
constexpr std::size_t label_width = 10;
constexpr std::size_t preview_chars = 120;
// U+2026 takes three bytes in UTF-8, and the size bound counts it with ellipsis.size().
constexpr std::string_view ellipsis = "\u2026";

// cell_label maps type k to entry k-1, so type 1 shows as "code"; the order of this table decides
// which label each numbered type gets.
constexpr std::array<std::string_view, 14> labels{
    "code", "doc", "position", "intent", "method", "hit", "test",
    "attn", "fail", "constraint", "decision", "env", "conv", "vector",
};

std::string_view first_payload_line(std::string_view payload) {
    return next_line(payload).value_or(std::string_view{});
}

// Twenty places hold the largest uint64 (20 digits). Digits are collected lowest first and then
// written in reverse, and the do-while writes "0" for zero.
void append_decimal(std::string& out, std::uint64_t value) {
    std::array<char, 20> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

// Every POSITION cell shows its own payload: a missing file shows as empty, a
// missing row as 0; the rows are the stored 0-based ones.
void append_position_value(std::string& out, std::string_view payload) {
    // An unreadable payload falls back to the default members, so it prints as ":0".
    const PositionMembers members = read_position_members(payload).value_or(PositionMembers{});
    const std::uint32_t start = stored_row(members.start_line).value_or(0);
    const std::uint32_t end = stored_row(members.end_line).value_or(0);
    if (members.file) append_escaped_controls(out, *members.file);
    out += ':';
    append_decimal(out, start);
    // A range is shown only when the rows differ upward: start 3 and end 7 give "file:3-7", while
    // an end at or below the start gives just "file:3".
    if (start < end) {
        out += '-';
        append_decimal(out, end);
    }
}

void append_label_head(std::string& out, std::string_view label) {
    out += ':';
    out += label;
    // Example: "doc" has 3 characters and gets 7 padding spaces plus one separator, so its value
    // starts after 12 characters (":" + 10 + " ").
    if (label.size() < label_width) out.append(label_width - label.size(), ' ');
    out += ' ';
}

void append_preview(std::string& out, std::string_view payload) {
    const CharPrefix head = utf8_first_chars(first_payload_line(payload), preview_chars);
    append_escaped_controls(out, head.head);
    // The ellipsis marks a first line cut at 120 characters or a payload with any newline at all,
    // so a single line that ends in "\n" also gets one.
    if (head.truncated || payload.find('\n') != std::string_view::npos) out += ellipsis;
}

}  // namespace

std::string_view cell_label(CellType kind) {
    // Kind 0 and any kind above 14 both fall back to "cell".
    if (kind >= 1 && kind <= labels.size()) return labels[kind - 1];
    return "cell";
}

void append_label_line(std::string& out, std::string_view label, std::string_view value) {
    append_label_head(out, label);
    out += value;
    out += '\n';
}

std::string one_line_preview(std::string_view payload) {
    std::string out;
    append_preview(out, payload);
    return out;
}

void render_cell_full(std::string& out, std::string_view label, std::string_view payload) {
    out += ':';
    out += label;
    out += '\n';
    while (const auto line = next_line(payload)) {
        out += "  ";
        out += *line;
        out += '\n';
    }
}

void render_cell_line(std::string& out, const Cell& cell, bool full) {
    const std::string_view label = cell_label(cell.kind);
    // The POSITION form is tried first; a POSITION cell whose payload is not Json goes on to the
    // other branches.
    if (const auto* json = std::get_if<JsonPayload>(&cell.payload);
        json && cell.kind == cell_type::POSITION) {
        append_label_head(out, label);
        append_position_value(out, json->json);
        out += '\n';
        return;
    }
    if (const auto* bytes = std::get_if<BytesPayload>(&cell.payload)) {
        append_label_head(out, label);
        out += '<';
        append_decimal(out, bytes->bytes.size());
        out += " bytes>\n";
        return;
    }
    // Once the Json-POSITION and bytes cases have returned, the payload is read as text through
    // payload_text.
    const std::string_view text = *payload_text(cell.payload);
    if (full) {
        render_cell_full(out, label, text);
        return;
    }
    append_label_head(out, label);
    append_preview(out, text);
    out += '\n';
}

std::size_t cell_line_size_bound(const Cell& cell, bool full) {
    constexpr std::size_t head = 1 + label_width + 1 + 1;  // ":", label, " ", "\n"
    // The placeholder is "<" plus at most 20 digits plus " bytes>", which comes to 28 bytes,
    // within the 30 allowed.
    if (std::holds_alternative<BytesPayload>(cell.payload)) return head + 30;
    const std::string_view text = *payload_text(cell.payload);
    if (cell.kind == cell_type::POSITION && std::holds_alternative<JsonPayload>(cell.payload)) {
        // File and numbers are copied out of the payload; ":" and "-" added.
        return head + text.size() + 2;
    }
    if (full) {
        const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        // Each line gains a two-space indent and a closing newline. With n newlines there are at
        // most n+1 lines, which need 2(n+1) indent bytes plus one newline for a last line that has
        // none: 2n+3.
        return head + text.size() + 2 * newlines + 3;
    }
    // A preview keeps at most 120 characters of up to 4 UTF-8 bytes each, so it is capped at 480
    // bytes or at the text size, whichever is smaller.
    return head + std::min<std::size_t>(text.size(), preview_chars * 4) + ellipsis.size();
}

}  // namespace tarnwick
