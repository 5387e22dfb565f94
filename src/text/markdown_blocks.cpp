#include "text/markdown_blocks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "text/text_helpers.h"
#include "text/text_scan.h"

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

bool closes_fence(const MarkdownBlockReader& reader, std::string_view line, std::size_t at) {
    const std::size_t length = run_length(line, at, reader.fence_char);
    return length >= reader.fence_length && skip_blanks(line, {at + length, 0}).at == line.size();
}

bool is_atx_heading(std::string_view line, std::size_t at) {
    const std::size_t hashes = run_length(line, at, '#');
    return hashes >= 1 && hashes <= max_atx_hashes && (at + hashes == line.size() || is_blank(line[at + hashes]));
}

// ---- HTML blocks ----

// The elements whose opening or closing tag starts an HTML block that a
// blank line ends, and those whose raw text runs to their closing tag.
constexpr std::array<std::string_view, 62> block_element_names{
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col", "colgroup",
    "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form",
    "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe", "legend",
    "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "search",
    "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr", "track", "ul",
};
constexpr std::array<std::string_view, 4> raw_text_names{"pre", "script", "style", "textarea"};
constexpr std::array<std::string_view, 4> raw_text_closing_tags{"</pre>", "</script>", "</style>", "</textarea>"};

bool is_any_name_ignoring_case(std::string_view name, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [name](std::string_view known) { return ascii_equal_ignoring_case(name, known); });
}

bool is_tag_name_byte(char c) { return is_ascii_alnum(c) || c == '-'; }

bool is_attribute_name_start(char c) { return is_ascii_letter(c) || c == '_' || c == ':'; }

bool is_unquoted_value_byte(char c) {
    return !is_blank(c) && c != '"' && c != '\'' && c != '=' && c != '<' && c != '>' && c != '`';
}

std::size_t skip_line_blanks(std::string_view text, std::size_t at) { return skip_bytes(text, at, " \t"); }

std::size_t skip_while(std::string_view text, std::size_t at, bool (*keep)(char)) {
    while (at < text.size() && keep(text[at])) ++at;
    return at;
}

// The end of an attribute's value at `at` (just past its "="), or npos.
std::size_t attribute_value_end(std::string_view tag, std::size_t at) {
    if (at >= tag.size()) return npos;
    if (tag[at] == '"' || tag[at] == '\'') {
        const std::size_t close = tag.find(tag[at], at + 1);
        return close == npos ? npos : close + 1;
    }
    const std::size_t end = skip_while(tag, at, is_unquoted_value_byte);
    return end > at ? end : npos;
}

// Whether the text is one complete opening tag (`<name`, attributes each
// after a blank, then "/>" or ">") or closing tag (`</name>`) and nothing
// after it but blanks; an opening tag of an element whose raw text runs to
// its closing tag does not count. One step forward a byte, so linear.
bool is_lone_complete_tag(std::string_view text) {
    const bool closing = text.size() > 1 && text[1] == '/';
    const std::size_t name_start = closing ? 2 : 1;
    if (name_start >= text.size() || !is_ascii_letter(text[name_start])) return false;
    const std::size_t name_end = skip_while(text, name_start, is_tag_name_byte);
    std::size_t at = name_end;
    if (closing) {
        at = skip_line_blanks(text, at);
        return at < text.size() && text[at] == '>' && skip_line_blanks(text, at + 1) == text.size();
    }
    if (is_any_name_ignoring_case(text.substr(name_start, name_end - name_start), raw_text_names)) return false;
    for (;;) {
        const std::size_t next = skip_line_blanks(text, at);
        if (next < text.size() && text[next] == '>') return skip_line_blanks(text, next + 1) == text.size();
        if (starts_at(text, next, "/>")) return skip_line_blanks(text, next + 2) == text.size();
        if (next == at || next >= text.size() || !is_attribute_name_start(text[next])) return false;
        at = next + identifier_run(text, next, ".:-").size();
        const std::size_t equals = skip_line_blanks(text, at);
        if (equals < text.size() && text[equals] == '=') {
            at = attribute_value_end(text, skip_line_blanks(text, equals + 1));
            if (at == npos) return false;
        }
    }
}

// Whether the text after "<" or "</" begins with `name` (any case), followed
// by a blank, ">", the end, or (when `self_closing` may) "/>".
bool begins_with_tag_name(std::string_view text, std::string_view name, bool self_closing) {
    if (text.size() < name.size() || !ascii_equal_ignoring_case(text.substr(0, name.size()), name)) return false;
    const std::string_view after = text.substr(name.size());
    return after.empty() || is_blank(after[0]) || after[0] == '>' || (self_closing && after.starts_with("/>"));
}

// What ends the HTML block that the text at `at` starts, or nothing when it
// starts none. A lone tag of an element not known as a block starts one only
// where no paragraph is open.
std::optional<HtmlBlockEnd> html_block_start(std::string_view line, std::size_t at, bool paragraph) {
    if (at >= line.size() || line[at] != '<') return std::nullopt;
    const std::string_view text = line.substr(at);
    const std::string_view after_open = text.substr(1);
    for (const std::string_view name : raw_text_names) {
        if (begins_with_tag_name(after_open, name, false)) return HtmlBlockEnd::raw_text_tag;
    }
    if (text.starts_with("<!--")) return HtmlBlockEnd::comment;
    if (text.starts_with("<?")) return HtmlBlockEnd::instruction;
    if (text.starts_with("<![CDATA[")) return HtmlBlockEnd::cdata;
    if (text.size() > 2 && text[1] == '!' && is_ascii_letter(text[2])) return HtmlBlockEnd::declaration;
    const std::string_view name_on = after_open.starts_with('/') ? after_open.substr(1) : after_open;
    const std::string_view name = name_on.substr(0, skip_while(name_on, 0, is_ascii_alnum));
    if (is_any_name_ignoring_case(name, block_element_names) && begins_with_tag_name(name_on, name, true)) {
        return HtmlBlockEnd::blank_line;
    }
    if (!paragraph && is_lone_complete_tag(text)) return HtmlBlockEnd::blank_line;
    return std::nullopt;
}

// Whether the text holds what ends an HTML block of the given kind.
bool ends_html_block(HtmlBlockEnd end, std::string_view text) {
    switch (end) {
        case HtmlBlockEnd::raw_text_tag:
            return std::any_of(raw_text_closing_tags.begin(), raw_text_closing_tags.end(),
                               [text](std::string_view tag) { return find_ignoring_ascii_case(text, tag, 0) != npos; });
        case HtmlBlockEnd::comment: return text.find("-->") != npos;
        case HtmlBlockEnd::instruction: return text.find("?>") != npos;
        case HtmlBlockEnd::declaration: return text.find('>') != npos;
        case HtmlBlockEnd::cdata: return text.find("]]>") != npos;
        case HtmlBlockEnd::blank_line:
        case HtmlBlockEnd::none: return false;
    }
    return false;
}

// ---- Thematic breaks, setext underlines and list items ----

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

std::size_t innermost_column(const MarkdownBlockReader& reader, std::size_t items) {
    return items == 0 ? 0 : reader.items[items - 1];
}

// Whether the text at `at` underlines the paragraph open before it: a run
// of "=" or "-" and nothing after it but blanks.
bool is_setext_underline(std::string_view line, std::size_t at) {
    if (line[at] != '=' && line[at] != '-') return false;
    return skip_line_blanks(line, at + run_length(line, at, line[at])) == line.size();
}

// Whether the text at `place`, inside the first `items` open items (fewer
// than are open), starts a block; when it does not, the line continues the
// paragraph of the items it leaves (a lazy line). Any list marker starts an
// item here, even one that could not interrupt a paragraph of its own
// container: the paragraph lies in an item the line has left. After a block
// quote's line, whose paragraph is only presumed, such a marker is taken for
// the paragraph's text.
bool interrupts_paragraph(const MarkdownBlockReader& reader, std::size_t items, std::string_view line, Place place,
                          const BreakTail& tail) {
    if (place.column > innermost_column(reader, items) + max_block_indent) return false;
    if (opening_fence(line, place.at) || html_block_start(line, place.at, true) || is_atx_heading(line, place.at) ||
        is_thematic_break(line, place.at, tail) || line[place.at] == '>') {
        return true;
    }
    const auto marker = list_marker(line, place.at);
    if (!marker || reader.paragraph == OpenParagraph::here) return marker.has_value();
    return marker->may_interrupt_paragraph && skip_blanks(line, {place.at + marker->width, 0}).at < line.size();
}

MarkdownLine open_fence(MarkdownBlockReader& reader, const Fence& fence) {
    reader.fence_char = fence.c;
    reader.fence_length = fence.length;
    reader.leaf_items = reader.items.size();
    reader.paragraph = OpenParagraph::none;
    return MarkdownLine::fenced_code;
}

// An HTML block whose end condition its first line already meets holds that
// line alone.
MarkdownLine open_html_block(MarkdownBlockReader& reader, HtmlBlockEnd end, std::string_view text) {
    reader.html = ends_html_block(end, text) ? HtmlBlockEnd::none : end;
    reader.leaf_items = reader.items.size();
    reader.paragraph = OpenParagraph::none;
    return MarkdownLine::html;
}

// Whether a block quote's line, from its first ">" on, holds nothing but
// quote markers and blanks: a blank line of the quote, which ends the
// quote's paragraph.
bool holds_only_quote_markers(std::string_view line, std::size_t at) {
    return skip_bytes(line, at, "> \t") == line.size();
}

// The blocks the line starts at `place`, inside the open items: list items
// (several on one line: "- 1. text"), then a leaf block (a fence, an HTML
// block, indented code, a heading, a paragraph's line) or a block quote.
// A paragraph of a block quote is not in the container of the lines after
// the quote: they only continue it lazily, so a run of "=" or "-" there is
// its text.
MarkdownLine read_blocks(MarkdownBlockReader& reader, std::string_view line, Place place, const BreakTail& tail) {
    for (;;) {
        // Four columns in: the paragraph's next line, or else indented code.
        if (place.column > innermost_column(reader, reader.items.size()) + max_block_indent) {
            return reader.paragraph != OpenParagraph::none ? MarkdownLine::text : MarkdownLine::indented_code;
        }
        if (const auto fence = opening_fence(line, place.at)) return open_fence(reader, *fence);
        if (const auto html = html_block_start(line, place.at, reader.paragraph != OpenParagraph::none)) {
            return open_html_block(reader, *html, line.substr(place.at));
        }
        if (is_atx_heading(line, place.at) || is_thematic_break(line, place.at, tail) ||
            (reader.paragraph == OpenParagraph::here && is_setext_underline(line, place.at))) {
            reader.paragraph = OpenParagraph::none;
            return MarkdownLine::text;
        }
        if (line[place.at] == '>') {
            reader.paragraph = holds_only_quote_markers(line, place.at) ? OpenParagraph::none : OpenParagraph::quoted;
            return MarkdownLine::text;
        }
        const auto marker = list_marker(line, place.at);
        if (!marker) {
            // A paragraph's line: its first, or one that continues it.
            if (reader.paragraph == OpenParagraph::none) reader.paragraph = OpenParagraph::here;
            return MarkdownLine::text;
        }
        const Place after_marker{place.at + marker->width, place.column + marker->width};
        const Place content = skip_blanks(line, after_marker);
        const bool empty = content.at == line.size();
        if (reader.paragraph != OpenParagraph::none && (empty || !marker->may_interrupt_paragraph)) {
            return MarkdownLine::text;
        }
        // One to four blanks after the marker lead to the content; an empty
        // item, or one whose text is indented code, starts one column on.
        const bool content_follows = !empty && content.column - after_marker.column <= max_block_indent + 1;
        reader.items.push_back(content_follows ? content.column : after_marker.column + 1);
        reader.paragraph = OpenParagraph::none;
        reader.empty_item = empty;
        if (empty) return MarkdownLine::text;
        place = content;
    }
}

// A blank line ends a paragraph, an HTML block that waits for one and an
// item opened empty on the line before (an item begins with one blank line
// at most); a fence and any other HTML block hold it.
MarkdownLine read_blank_line(MarkdownBlockReader& reader) {
    reader.paragraph = OpenParagraph::none;
    if (reader.empty_item) reader.items.pop_back();
    reader.empty_item = false;
    if (reader.fence_char != 0) return MarkdownLine::fenced_code;
    if (reader.html == HtmlBlockEnd::blank_line) reader.html = HtmlBlockEnd::none;
    return reader.html != HtmlBlockEnd::none ? MarkdownLine::html : MarkdownLine::text;
}

}  // namespace

MarkdownLine read_markdown_line(MarkdownBlockReader& reader, std::string_view line) {
    const Place first = skip_blanks(line, {});
    if (first.at == line.size()) return read_blank_line(reader);
    reader.empty_item = false;
    // The items whose content column the line's indentation reaches.
    const auto reached = std::upper_bound(reader.items.begin(), reader.items.end(), first.column);
    const auto kept = static_cast<std::size_t>(reached - reader.items.begin());
    // An open fence or HTML block ends with the item holding it.
    if (kept < reader.leaf_items) {
        reader.fence_char = 0;
        reader.html = HtmlBlockEnd::none;
    }
    if (reader.fence_char != 0) {
        if (first.column <= innermost_column(reader, reader.leaf_items) + max_block_indent &&
            closes_fence(reader, line, first.at)) {
            reader.fence_char = 0;
        }
        return MarkdownLine::fenced_code;
    }
    if (reader.html != HtmlBlockEnd::none) {
        if (ends_html_block(reader.html, line)) reader.html = HtmlBlockEnd::none;
        return MarkdownLine::html;
    }
    const BreakTail tail = break_tail(line);
    if (kept < reader.items.size()) {
        if (reader.paragraph != OpenParagraph::none && !interrupts_paragraph(reader, kept, line, first, tail)) {
            return MarkdownLine::text;
        }
        reader.items.resize(kept);
        reader.paragraph = OpenParagraph::none;
    }
    return read_blocks(reader, line, first, tail);
}

}  // namespace tarnwick
