#include "extractors/eventbus.h"

#include <array>
#include <vector>

#include "text/literal_layout.h"
#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"
#include "extractors/extractor_output.h"

namespace tarnwick {
namespace {

struct EventRow {
    std::string_view pattern;
    bool name_from_literal;
};

constexpr std::array<EventRow, 8> emitter_rows{{
    {".emit(", true},
    {".dispatch(", true},
    {"Subject.next(", true},
    {"EventBridge.putEvents", false},
    {"eventBridge.putEvents", false},
    {"publish(", true},
    {".trigger(", true},
    {"dispatchEvent(", true},
}};

constexpr std::array<EventRow, 7> handler_rows{{
    {".on(", true},
    {".addEventListener(", true},
    {".subscribe(", true},
    {"@EventPattern(", true},
    {"@OnEvent(", true},
    {"handle_event(", true},
    {".addListener(", true},
}};

// Subjects are named by what they carry ("orderSubject.next(").
constexpr std::array<std::string_view, 1> emitter_name_ends{"Subject.next("};

constexpr LiteralRule event_name_rule{Quotes::DoubleSingle, Escapes::None, /*skip_open_paren=*/false,
                                      /*blanks_only=*/false, 1, 128};

// A literal that substitutes an expression ("{$this->event}", "${name}",
// "#{name}") names whatever the expression holds at run time, not an event.
bool is_interpolated(std::string_view body) {
    return body.find("{$") != npos || body.find("${") != npos || body.find("#{") != npos;
}

// The name of the event an occurrence of a row emits or handles: the
// literal argument of a call row (none without one, none for an option
// flag such as "-v" of a command-line parser, `opts.on("-v", ...)`, and none
// for an interpolated literal), the row's own name for a row that takes no
// literal.
std::optional<std::string> event_name_at(std::string_view text, std::size_t at, const EventRow& row) {
    if (!row.name_from_literal) return event_fallback_name(row.pattern);
    const auto literal = literal_at(text, at + row.pattern.size(), event_name_rule);
    if (!literal || literal->body.starts_with('-') || is_interpolated(literal->body)) return std::nullopt;
    return std::string(literal->body);
}

// Each row's first occurrence outside comments names at most one node.
template <std::size_t N>
ExtractorOutput extract_event_rows(std::string_view text, std::string_view language,
                                   const std::array<EventRow, N>& rows, const PatternSet& matcher, NodeKind kind,
                                   std::string_view prefix, NodeId module_id, RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Weak);
    const std::vector<std::size_t> firsts = first_occurrences(matcher, text);
    // The comments are looked for only in a file where some row occurs.
    std::optional<SourceLayout> layout;
    for (std::size_t index = 0; index < N; ++index) {
        if (firsts[index] == npos) continue;
        if (!layout) layout = source_layout(text, literal_syntax_of(language));
        SpanCursor comments{layout->comments};
        const std::size_t at = first_accepted_occurrence(matcher, index, text, firsts[index],
                                                         [&](std::size_t pos) { return !span_holding(comments, pos); });
        if (at == npos) continue;
        if (const auto name = event_name_at(text, at, rows[index])) add_finding(builder, *name, kind, prefix, *name);
    }
    return finish_output(std::move(builder));
}

}  // namespace

std::optional<std::string_view> event_name_literal(std::string_view text, std::string_view pattern) {
    return literal_after_first(text, pattern, event_name_rule);
}

std::string event_fallback_name(std::string_view pattern) {
    pattern = trim_char(pattern, '.');
    while (!pattern.empty() && pattern.back() == '(') pattern.remove_suffix(1);
    return std::string(pattern);
}

ExtractorOutput extract_event_emitters(std::string_view text, std::string_view language, NodeId module_id,
                                      RepoId repo) {
    static const PatternSet matcher =
        make_table_pattern_set(emitter_rows, PatternStart::WholeWord, emitter_name_ends);
    return extract_event_rows(text, language, emitter_rows, matcher, node_kind::EVENT_EMITTER, "event_emit:",
                              module_id, repo);
}

ExtractorOutput extract_event_handlers(std::string_view text, std::string_view language, NodeId module_id,
                                      RepoId repo) {
    static const PatternSet matcher = make_table_pattern_set(handler_rows, PatternStart::WholeWord);
    return extract_event_rows(text, language, handler_rows, matcher, node_kind::EVENT_HANDLER, "event_handle:",
                              module_id, repo);
}

std::vector<std::string_view> event_emitter_triggers() { return table_patterns(emitter_rows); }

std::vector<std::string_view> event_handler_triggers() { return table_patterns(handler_rows); }

}  // namespace tarnwick
