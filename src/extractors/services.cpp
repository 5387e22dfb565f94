#include "extractors/services.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "extractors/extractor_output.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {

// Each language's rule needs its word to name a candidate: Go types, Rust
// impl blocks, annotated Java classes, marked Python classes, injectable
// classes.
constexpr std::string_view go_type_keyword = "type ";
constexpr std::string_view rust_impl_keyword = "impl ";
constexpr std::array<std::string_view, 3> java_service_annotations{"@Service", "@RestController", "@Controller"};
constexpr std::string_view python_class_keyword = "class ";
// A Python class is a candidate only under one of these.
constexpr std::string_view python_service_comment = "# @service";
constexpr std::array<std::string_view, 2> python_data_class_decorators{"@dataclass", "@dataclasses.dataclass"};
constexpr std::string_view injectable_call = "@Injectable(";
namespace {

// ---- Go ----------------------------------------------------------------------

// The receiver type a "func " line names: the last word inside its first
// parentheses, leading "*" removed; empty when there is none.
std::string_view go_receiver_type(std::string_view func_line) {
    const std::size_t open = func_line.find('(');
    if (open == npos) return {};
    const std::size_t close = find_from(func_line, ")", open + 1);
    if (close == npos) return {};
    const std::string_view inside = trim_whitespace(func_line.substr(open + 1, close - open - 1));
    if (inside.empty()) return {};
    return trim_prefix_repeatedly(last_word(inside), "*");
}

// Whether the Go file says it was generated: a line "// Code generated ...
// DO NOT EDIT." above its package clause, as the Go tools write it. The
// types of such a file (gRPC stubs, mocks) are no services of its own.
bool is_generated_go_source(std::string_view text) {
    constexpr std::string_view opening = "// Code generated ";
    constexpr std::string_view closing = " DO NOT EDIT.";
    std::string_view rest = text;
    while (const auto raw_line = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw_line);
        if (line.starts_with("package ")) return false;
        if (line.size() >= opening.size() + closing.size() && line.starts_with(opening) &&
            line.ends_with(closing)) {
            return true;
        }
    }
    return false;
}

// The X of every "func NewX(" in the text, in one pass.
std::unordered_set<std::string_view> go_constructed_types(std::string_view text) {
    constexpr std::string_view pattern = "func New";
    std::unordered_set<std::string_view> types;
    for_each_occurrence(text, pattern, [&](std::size_t at) {
        const std::size_t name_start = at + pattern.size();
        const std::string_view name = identifier_run(text, name_start);
        if (!name.empty() && byte_at(text, name_start + name.size()) == '(') types.insert(name);
        return name_start + name.size();
    });
    return types;
}

// ---- Rust --------------------------------------------------------------------

// Non-overlapping occurrences of the pattern in the text.
std::size_t count_occurrences(std::string_view text, std::string_view pattern) {
    std::size_t count = 0;
    for_each_occurrence(text, pattern, [&](std::size_t at) {
        ++count;
        return at + pattern.size();
    });
    return count;
}

bool is_async_service_block(std::string_view block) {
    const std::size_t public_functions = count_occurrences(block, "pub fn ") + count_occurrences(block, "pub async fn ");
    return public_functions >= 2 && count_occurrences(block, "async fn ") >= 1;
}

// ---- Annotated classes (Java/Kotlin, TypeScript) ----------------------------

// The lines of a text with the offset each starts at, to read on from any
// offset line by line.
struct TextLines {
    std::vector<std::string_view> lines;
    // For each line, the first line at or after it that the rule does not
    // pass over (lines.size() when none), filled backwards once.
    std::vector<std::size_t> next_deciding;
};

// The index of the line holding byte `pos` (which must lie within the text).
std::size_t line_holding(std::string_view text, const TextLines& text_lines, std::size_t pos) {
    const char* at = text.data() + pos;
    const auto after = std::upper_bound(text_lines.lines.begin(), text_lines.lines.end(), at,
                                        [](const char* p, std::string_view line) { return p < line.data(); });
    return static_cast<std::size_t>(after - text_lines.lines.begin()) - 1;
}

template <class PassedOver>
TextLines index_lines(std::string_view text, PassedOver&& passed_over) {
    TextLines text_lines;
    text_lines.lines = split_lines(text);
    const std::size_t count = text_lines.lines.size();
    text_lines.next_deciding.assign(count, count);
    for (std::size_t index = count; index-- > 0;) {
        const bool passed = passed_over(trim_whitespace_start(text_lines.lines[index]));
        text_lines.next_deciding[index] =
            passed ? (index + 1 < count ? text_lines.next_deciding[index + 1] : count) : index;
    }
    return text_lines;
}

// The first line a class search starting at byte `from` does not pass over:
// the rest of the line holding `from`, then the following lines. None when
// all are passed over. `from` may be the end of the text.
template <class PassedOver>
std::optional<std::string_view> deciding_line(std::string_view text, const TextLines& text_lines, std::size_t from,
                                              PassedOver&& passed_over) {
    if (text_lines.lines.empty() || from >= text.size()) return std::nullopt;
    const std::size_t index = line_holding(text, text_lines, from);
    const std::string_view line = text_lines.lines[index];
    const std::size_t offset = static_cast<std::size_t>(text.data() + from - line.data());
    if (offset <= line.size()) {
        const std::string_view rest = trim_whitespace_start(line.substr(offset));
        if (!passed_over(rest)) return rest;
    }
    if (index + 1 >= text_lines.lines.size()) return std::nullopt;
    const std::size_t next = text_lines.next_deciding[index + 1];
    if (next >= text_lines.lines.size()) return std::nullopt;
    return trim_whitespace_start(text_lines.lines[next]);
}

bool is_comment_start(std::string_view line) {
    return line.size() > 1 && (line.starts_with("//") || line.starts_with("/*"));
}

// The class a deciding line declares once the modifiers are removed, each
// run of repetitions in the order given; empty when it declares none.
std::string_view declared_class(std::string_view line, std::span<const std::string_view> modifiers,
                                std::string_view name_extra) {
    for (const std::string_view modifier : modifiers) line = trim_prefix_repeatedly(line, modifier);
    constexpr std::string_view keyword = "class ";
    if (!line.starts_with(keyword)) return {};
    return identifier_run(line, keyword.size(), name_extra);
}

// ---- Python ------------------------------------------------------------------

std::size_t leading_white_space_bytes(std::string_view line) {
    return line.size() - trim_whitespace_start(line).size();
}

// The line that ends at the line feed just before `line_start` (a line
// start after the first line), as split_lines gives it: a carriage return
// before the feed dropped.
std::string_view line_before(std::string_view text, std::size_t line_start) {
    const std::size_t feed = line_start - 1;
    const std::size_t start = line_start_of(text, feed);
    std::string_view line = text.substr(start, feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Whether the class on the line starting at `class_line_start` is marked
// "# @service" and whether it is a data class, from the lines above it.
struct PythonMarks {
    bool service = false;
    bool data_class = false;
};

PythonMarks python_class_marks(std::string_view text, std::size_t class_line_start) {
    PythonMarks marks;
    for (std::size_t start = class_line_start; start > 0;) {
        const std::string_view raw = line_before(text, start);
        start = static_cast<std::size_t>(raw.data() - text.data());
        const std::string_view line = trim_whitespace_start(raw);
        if (line.empty()) continue;
        if (line.starts_with("@")) {
            const auto opens = [&](std::string_view decorator) { return line.starts_with(decorator); };
            if (std::ranges::any_of(python_data_class_decorators, opens)) marks.data_class = true;
            continue;
        }
        marks.service = line.starts_with(python_service_comment);
        break;
    }
    return marks;
}

// Whether the body of the class on `class_line` defines a method: a "def "
// or "async def " line of `after` (the text after the class line) before the
// first non-empty, non-comment line indented no deeper than the class line.
bool python_body_has_method(std::string_view class_line, std::string_view after) {
    const std::size_t class_indent = leading_white_space_bytes(class_line);
    while (const auto raw = next_line(after)) {
        const std::string_view line = trim_whitespace_start(*raw);
        if (line.empty() || line.starts_with("#")) continue;
        if (leading_white_space_bytes(*raw) <= class_indent) return false;
        if (line.starts_with("def ") || line.starts_with("async def ")) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> go_service_candidates(std::string_view text) {
    if (is_generated_go_source(text)) return {};
    std::vector<std::string_view> types;
    std::unordered_map<std::string_view, std::size_t> receiver_counts;
    std::string_view rest = text;
    while (const auto raw_line = next_line(rest)) {
        const std::string_view line = trim_whitespace_start(*raw_line);
        if (line.starts_with(go_type_keyword)) {
            const std::string_view name = identifier_run(line, go_type_keyword.size());
            if (name.empty()) continue;
            const std::string_view after = line.substr(skip_white_space(line, go_type_keyword.size() + name.size()));
            if (after.starts_with("struct") || after.starts_with("interface")) types.push_back(name);
        } else if (line.starts_with("func ")) {
            const std::string_view receiver = go_receiver_type(line);
            if (!receiver.empty()) ++receiver_counts[receiver];
        }
    }
    const std::unordered_set<std::string_view> constructed = go_constructed_types(text);
    std::vector<std::string> candidates;
    for (const std::string_view name : types) {
        const auto count = receiver_counts.find(name);
        const bool has_constructor = count != receiver_counts.end() && count->second >= 3 && constructed.contains(name);
        if (name.ends_with("Service") || name.ends_with("Server") || has_constructor) candidates.emplace_back(name);
    }
    return candidates;
}

std::vector<std::string> rust_service_candidates(std::string_view text) {
    constexpr std::string_view keyword = rust_impl_keyword;
    std::vector<std::string> candidates;
    // The line the last occurrence stood on, to test "only white space
    // before it" once per line rather than once per occurrence.
    std::size_t line_start = 0;
    std::size_t line_first_word = skip_white_space(text, 0);
    std::size_t next_feed = text.find('\n');  // the first line feed not yet passed
    std::size_t pos = 0;
    while ((pos = find_from(text, keyword, pos)) != npos) {
        const std::size_t at = pos;
        pos = at + keyword.size();
        while (next_feed != npos && next_feed < at) {
            line_start = next_feed + 1;
            next_feed = find_from(text, "\n", line_start);
        }
        if (line_first_word < line_start) line_first_word = skip_white_space(text, line_start);
        if (line_first_word != at) continue;
        const std::size_t name_end = std::min(text.find_first_of(" \t\n\r\f<{", pos), text.size());
        const std::string_view name = trim_whitespace(text.substr(pos, name_end - pos));
        if (name.empty()) continue;
        const std::size_t open = find_from(text, "{", pos);
        if (open == npos) break;  // no later occurrence has a block either
        // Every brace counts, quoted or not; a block never closed runs to the end.
        const std::size_t block_close = matching_close(text, open, {"{", "}", ""});
        const std::size_t close = block_close == npos ? text.size() : block_close;
        if (is_async_service_block(text.substr(open + 1, close - open - 1))) candidates.emplace_back(name);
        pos = close + 1;
    }
    return candidates;
}

std::vector<std::string> java_service_candidates(std::string_view text) {
    static constexpr std::array<std::string_view, 6> modifiers{"public ", "final ", "abstract ",
                                                                "open ",   "sealed ", "data "};
    const auto passed_over = [](std::string_view line) {
        return line.empty() || is_comment_start(line) || line.front() == '*' || line.front() == '@';
    };
    std::vector<std::string> candidates;
    std::optional<TextLines> text_lines;  // indexed at the first annotation
    for (const std::string_view annotation : java_service_annotations) {
        for_each_occurrence(text, annotation, [&](std::size_t at) {
            if (!text_lines) text_lines = index_lines(text, passed_over);
            const std::size_t after = at + annotation.size();
            const auto line = deciding_line(text, *text_lines, after, passed_over);
            if (line) {
                const std::string_view name = declared_class(*line, modifiers, "");
                if (!name.empty()) candidates.emplace_back(name);
            }
            return after;
        });
    }
    return candidates;
}

std::vector<std::string> python_service_candidates(std::string_view text) {
    // A class line is a line (not the first) whose first word is "class ":
    // only occurrences of the keyword are looked at, and the text between
    // two of them is searched once for the line feed that starts a line.
    static const std::array<std::string_view, 1> keyword{python_class_keyword};
    static const PatternSet keyword_set = make_pattern_set(keyword);
    const std::vector<std::vector<std::size_t>> occurrences = all_occurrences(keyword_set, text);
    std::vector<std::string> candidates;
    std::size_t line_start = 0;
    std::size_t searched_to = 0;    // no line feed between line_start and here
    std::size_t first_word = npos;  // of the line starting at line_start, once measured
    for (const std::size_t at : occurrences[0]) {
        const std::size_t feed = text.substr(searched_to, at - searched_to).rfind('\n');
        if (feed != npos) {
            line_start = searched_to + feed + 1;
            first_word = npos;
        }
        searched_to = at;
        if (line_start == 0) continue;
        if (first_word == npos) first_word = line_start + indentation_of(text.substr(line_start, at - line_start));
        if (first_word != at) continue;
        const std::string_view name = identifier_run(text, at + python_class_keyword.size());
        if (name.empty()) continue;
        const PythonMarks marks = python_class_marks(text, line_start);
        if (marks.service) {
            candidates.emplace_back(name);
            continue;
        }
        if (!marks.data_class) continue;
        std::string_view rest = text.substr(line_start);
        const std::optional<std::string_view> class_line = next_line(rest);
        if (python_body_has_method(*class_line, rest)) candidates.emplace_back(name);
    }
    return candidates;
}

std::vector<std::string> typescript_service_candidates(std::string_view text) {
    static constexpr std::array<std::string_view, 3> modifiers{"export ", "default ", "abstract "};
    const auto passed_over = [](std::string_view line) {
        return line.empty() || is_comment_start(line) || line.front() == ')' || line.front() == '*' ||
               line.front() == '@';
    };
    std::vector<std::string> candidates;
    std::optional<TextLines> text_lines;
    constexpr std::string_view call = injectable_call;
    for_each_bracketed_call(text, call, {"([{", ")]}"}, [&](std::size_t at, std::size_t, std::size_t close) {
        if (close != npos) {
            if (!text_lines) text_lines = index_lines(text, passed_over);
            const auto line = deciding_line(text, *text_lines, close + 1, passed_over);
            if (line) {
                const std::string_view name = declared_class(*line, modifiers, "$");
                if (!name.empty()) candidates.emplace_back(name);
            }
        }
        return at + call.size();
    });
    return candidates;
}

std::vector<std::string> service_candidates(std::string_view text, std::string_view language) {
    std::vector<std::string> candidates;
    if (language == "go") {
        candidates = go_service_candidates(text);
    } else if (language == "rust") {
        candidates = rust_service_candidates(text);
    } else if (language == "java") {
        candidates = java_service_candidates(text);
    } else if (language == "python") {
        candidates = python_service_candidates(text);
    } else if (language == "typescript" || language == "react" || language == "angular" || language == "vue") {
        candidates = typescript_service_candidates(text);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

ClassIndex class_index(const CodeNav& nav) {
    ClassIndex index;
    for (const auto& [id, qname] : nav.qnames) {
        const auto kind = nav.kinds.find(id);
        if (kind == nav.kinds.end() || (kind->second != node_kind::CLASS && kind->second != node_kind::STRUCT)) continue;
        const std::size_t separator = qname.rfind("::");
        const std::string_view last = separator == npos ? std::string_view(qname) : std::string_view(qname).substr(separator + 2);
        auto entry = index.by_last_segment.find(last);
        if (entry == index.by_last_segment.end()) entry = index.by_last_segment.emplace(std::string(last), std::vector<ClassEntry>{}).first;
        entry->second.push_back(ClassEntry{qname, id});
    }
    for (auto& [last, entries] : index.by_last_segment) std::sort(entries.begin(), entries.end());
    return index;
}

std::span<const ClassEntry> find_classes_named(const ClassIndex& index, std::string_view name) {
    const auto entry = index.by_last_segment.find(name);
    if (entry == index.by_last_segment.end()) return {};
    return entry->second;
}

ExtractorOutput extract_services(std::string_view text, std::string_view language, const CodeNav& nav, NodeId module_id, RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const std::vector<std::string> candidates = service_candidates(text, language);
    if (candidates.empty()) return finish_output(std::move(builder));
    const ClassIndex index = class_index(nav);
    std::unordered_set<NodeId> services;
    std::set<std::pair<NodeId, NodeId>> linked;
    for (const std::string& name : candidates) {
        for (const ClassEntry& entry : find_classes_named(index, name)) {
            const NodeId service = code_node_id(repo, node_kind::SERVICE, entry.qname);
            if (services.insert(service).second) {
                const auto parent = nav.parents.find(entry.id);
                const std::optional<NodeId> service_parent =
                    parent == nav.parents.end() ? std::nullopt : std::optional<NodeId>(parent->second);
                push_node_with(builder, node_kind::SERVICE, name, entry.qname, Confidence::Medium, service_parent);
            }
            const auto children = nav.children.find(entry.id);
            if (children == nav.children.end()) continue;
            for (const NodeId child : children->second) {
                const auto kind = nav.kinds.find(child);
                if (kind == nav.kinds.end() || (kind->second != node_kind::FUNCTION && kind->second != node_kind::METHOD)) continue;
                if (linked.emplace(service, child).second) {
                    builder.output.edges.push_back(Edge{service, child, edge_category::CONTAINS, Confidence::Medium});
                }
            }
        }
    }
    return finish_output(std::move(builder));
}

std::vector<std::string_view> service_triggers() {
    std::vector<std::string_view> words{go_type_keyword, rust_impl_keyword, python_service_comment, injectable_call};
    words.insert(words.end(), python_data_class_decorators.begin(), python_data_class_decorators.end());
    words.insert(words.end(), java_service_annotations.begin(), java_service_annotations.end());
    return words;
}

}  // namespace tarnwick
