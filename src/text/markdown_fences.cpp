#include "text/markdown_fences.h"

#include <algorithm>
#include <optional>

#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::size_t tab_width = 4;
// A block starts at most this many columns beyond its container; from four
// on, the line is indented code or a paragraph's continuation.
constexpr std::size_t max_block_indent = 3;
constexpr std::size_t min_fence_length = 3;
constexpr std::size_t max_ordered_digits = 9;
constexpr std::size_t max_atx_hashes = 6;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A place in a line: its byte offset and its column.
struct Place {
    std::size_t at = 0;
    std::size_t column = 0;
};

Place skip_blanks(std::string_view line, Place from) {
    while (from.at < line.size() && is_blank(line[from.at])) {
        from.column = line[from.at] == '\t' ? (from.column / tab_width + 1) * tab_width : from.column + 1;
        ++from.at;
    }
    return from;
}

std::size_t run_length(std::string_view line, std::size_t at, char c) {
    std::size_t end = at;
    while (end < line.size() && line[end] == c) ++end;
    return end - at;
}

struct Fence {
    char c = 0;
    std::size_t length = 0;
};

std::optional<Fence> opening_fence(std::string_view line, std::size_t at) {
    if (at >= line.size() || (line[at] != '`' && line[at] != '~')) return std::nullopt;
    const char c = line[at];
    const std::size_t length = run_length(line, at, c);
    if (length < min_fence_length) return std::nullopt;
    if (c == '`' && line.find('`', at + length) != std::string_view::npos) return std::nullopt;
    return Fence{c, length};
}

bool closes_fence(const MarkdownFenceReader& reader, std::string_view line, std::size_t at) {
    const std::size_t length = run_length(line, at, reader.fence_char);
    return length >= reader.fence_length && skip_blanks(line, {at + length, 0}).at == line.size();
}

bool is_atx_heading(std::string_view line, std::size_t at) {
    const std::size_t hashes = run_length(line, at, '#');
    return hashes >= 1 && hashes <= max_atx_hashes && (at + hashes == line.size() || is_blank(line[at + hashes]));
}

// Where a line's closing stretch of one thematic-break character and blanks
// begins: every byte from `from` on is `c` or a blank. Found once a line, so
// that asking again at each of its nested list markers stays linear.
struct BreakTail {
    char c = 0;  // 0: the line ends in no such stretch
    std::size_t from = 0;
};

BreakTail break_tail(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1])) --end;
    if (end == 0) return {};
    const char c = line[end - 1];
    if (c != '-' && c != '*' && c != '_') return {};
    while (end > 0 && (line[end - 1] == c || is_blank(line[end - 1]))) --end;
    return {c, end};
}

bool is_thematic_break(std::string_view line, std::size_t at, const BreakTail& tail) {
    if (tail.c == 0 || at < tail.from || at >= line.size() || line[at] != tail.c) return false;
    // The count runs to the line's end only when fewer than three marks are
    // left, and such a stretch ends the line's list markers two at most
    // later.
    std::size_t marks = 0;
    for (std::size_t i = at; i < line.size() && marks < 3; ++i) marks += line[i] == tail.c ? 1 : 0;
    return marks >= 3;
}

struct ListMarker {
    std::size_t width = 0;
    bool may_interrupt_paragraph = true;  // a bullet, or a number that is 1
};

// "-", "+", "*" or one to nine digits and "." or ")", followed by a blank or
// the line's end.
std::optional<ListMarker> list_marker(std::string_view line, std::size_t at) {
    if (at >= line.size()) return std::nullopt;
    ListMarker marker;
    std::size_t end = at + 1;
    const char c = line[at];
    if (c != '-' && c != '+' && c != '*') {
        const std::string_view number = leading_digits(line.substr(at));
        if (number.empty() || number.size() > max_ordered_digits) return std::nullopt;
        end = at + number.size();
        if (end >= line.size() || (line[end] != '.' && line[end] != ')')) return std::nullopt;
        ++end;
        marker.may_interrupt_paragraph = number.find_first_not_of('0') == number.size() - 1 && number.back() == '1';
    }
    if (end < line.size() && !is_blank(line[end])) return std::nullopt;
    marker.width = end - at;
    return marker;
}

std::size_t innermost_column(const MarkdownFenceReader& reader, std::size_t items) {
    return items == 0 ? 0 : reader.items[items - 1];
}

// Whether the text at `place`, inside the first `items` open items, starts a
// block that ends a paragraph; when it does not, a line indented less than
// the items continues their paragraph (a lazy line).
bool interrupts_paragraph(const MarkdownFenceReader& reader, std::size_t items, std::string_view line, Place place,
                          const BreakTail& tail) {
    if (place.column > innermost_column(reader, items) + max_block_indent) return false;
    if (opening_fence(line, place.at) || is_atx_heading(line, place.at) || is_thematic_break(line, place.at, tail))
        return true;
    if (line[place.at] == '>') return true;
    const auto marker = list_marker(line, place.at);
    return marker && marker->may_interrupt_paragraph &&
           skip_blanks(line, {place.at + marker->width, 0}).at < line.size();
}

// The blocks the line starts at `place`, inside the open items: list items
// (several on one line: "- 1. text"), then a fence or something else.
bool read_blocks(MarkdownFenceReader& reader, std::string_view line, Place place, const BreakTail& tail) {
    for (;;) {
        // Indented code, or the paragraph's next line: nothing starts.
        if (place.column > innermost_column(reader, reader.items.size()) + max_block_indent) return false;
        if (const auto fence = opening_fence(line, place.at)) {
            reader.fence_char = fence->c;
            reader.fence_length = fence->length;
            reader.fence_items = reader.items.size();
            reader.paragraph = false;
            return true;
        }
        if (is_atx_heading(line, place.at) || is_thematic_break(line, place.at, tail)) {
            reader.paragraph = false;
            return false;
        }
        const auto marker = list_marker(line, place.at);
        if (!marker) {
            // A paragraph's line, or a block quote's or an HTML block's: text
            // that a lazy line may continue.
            reader.paragraph = true;
            return false;
        }
        const Place after_marker{place.at + marker->width, place.column + marker->width};
        const Place content = skip_blanks(line, after_marker);
        const bool empty = content.at == line.size();
        if (reader.paragraph && (empty || !marker->may_interrupt_paragraph)) return false;
        // One to four blanks after the marker lead to the content; an empty
        // item, or one whose text is indented code, starts one column on.
        const bool content_follows = !empty && content.column - after_marker.column <= max_block_indent + 1;
        reader.items.push_back(content_follows ? content.column : after_marker.column + 1);
        reader.paragraph = false;
        if (empty) return false;
        place = content;
    }
}

}  // namespace

bool read_markdown_line(MarkdownFenceReader& reader, std::string_view line) {
    const Place first = skip_blanks(line, {});
    if (first.at == line.size()) {
        reader.paragraph = false;
        return reader.fence_char != 0;
    }
    // The items whose content column the line's indentation reaches.
    const auto reached = std::upper_bound(reader.items.begin(), reader.items.end(), first.column);
    const auto kept = static_cast<std::size_t>(reached - reader.items.begin());
    if (reader.fence_char != 0) {
        if (kept >= reader.fence_items) {
            if (first.column <= innermost_column(reader, reader.fence_items) + max_block_indent &&
                closes_fence(reader, line, first.at)) {
                reader.fence_char = 0;
            }
            return true;
        }
        // The item holding the fence ends here, and the fence with it.
        reader.fence_char = 0;
    }
    const BreakTail tail = break_tail(line);
    if (kept < reader.items.size()) {
        if (reader.paragraph && !interrupts_paragraph(reader, kept, line, first, tail)) return false;
        reader.items.resize(kept);
        reader.paragraph = false;
    }
    return read_blocks(reader, line, first, tail);
}

}  // namespace tarnwick
