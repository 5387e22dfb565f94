#include "queries/signal_resolution.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/position.h"
#include "queries/activation.h"
#include "queries/node_lookup.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// ---- Unicode white space over UTF-8 ----

// Byte length of the White_Space character starting at text[i], or 0.
std::size_t whitespace_at(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const std::size_t left = text.size() - i;
    const unsigned char c = b(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (left < 3) return 0;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80 &&
        (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) && b(2) >= 0x80)
        return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Byte length of a White_Space character ending the text, or 0. UTF-8 lead
// bytes never occur as continuation bytes, so a match is a whole character.
std::size_t whitespace_before_end(std::string_view text) {
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len)
        if (whitespace_at(text, text.size() - len) == len) return len;
    return 0;
}

std::string_view trim_start(std::string_view text) {
    std::size_t n;
    while (!text.empty() && (n = whitespace_at(text, 0)) != 0) text.remove_prefix(n);
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    std::size_t n;
    while (!text.empty() && (n = whitespace_before_end(text)) != 0) text.remove_suffix(n);
    return text;
}

// Splits at white space and at the extra single-byte separators; no empty tokens.
template <class F>
void for_each_token(std::string_view text, std::string_view separators, F&& visit) {
    std::size_t i = 0, start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) visit(text.substr(start, end - start));
    };
    while (i < text.size()) {
        std::size_t n = whitespace_at(text, i);
        if (n == 0 && separators.find(text[i]) != std::string_view::npos) n = 1;
        if (n == 0) {
            ++i;
            continue;
        }
        flush(i);
        i += n;
        start = i;
    }
    flush(text.size());
}

std::string_view basename_of(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

struct PositionRef {
    std::string_view file;
    std::uint32_t line;
};

// ---- per-call indexes ----

struct SpanEntry {
    std::uint32_t start, end;
    NodeId id;
};

// Nodes with a span, by the basename of the span's file, in graph and node order.
struct SpanIndex {
    std::unordered_map<std::string, std::vector<SpanEntry>> by_basename;
};

SpanIndex build_span_index(const MergedGraph& graph) {
    SpanIndex index;
    for (const RepoGraph& g : graph.graphs)
        for (const Node& n : g.nodes)
            if (auto span = node_position(n.cells))
                index.by_basename[std::string(basename_of(span->file))].push_back(
                    {span->start_line, span->end_line, n.id});
    return index;
}

std::uint32_t target_row(std::uint32_t line) { return line == 0 ? 0 : line - 1; }

// For every reference, the narrowest span of its basename's bucket that
// contains its row, the earliest entry among equally narrow ones. One sweep
// per bucket over rows in ascending order, with the spans already open kept
// in a heap by (width, entry position): a span that closed before the current
// row is dropped once it reaches the top, since rows only grow. Costs
// O((nodes + references) log) instead of scanning a bucket per reference.
std::vector<std::optional<NodeId>> innermost_for_all(const SpanIndex& spans, const std::vector<PositionRef>& refs) {
    std::vector<std::optional<NodeId>> answers(refs.size());
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> queries;
    for (std::uint32_t i = 0; i < refs.size(); ++i) queries[basename_of(refs[i].file)].push_back(i);
    for (auto& [base, asked] : queries) {
        const auto bucket = spans.by_basename.find(std::string(base));
        if (bucket == spans.by_basename.end()) continue;
        const std::vector<SpanEntry>& entries = bucket->second;
        std::vector<std::uint32_t> by_start(entries.size());
        for (std::uint32_t k = 0; k < entries.size(); ++k) by_start[k] = k;
        std::stable_sort(by_start.begin(), by_start.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return entries[a].start < entries[b].start; });
        std::stable_sort(asked.begin(), asked.end(), [&](std::uint32_t a, std::uint32_t b) {
            return target_row(refs[a].line) < target_row(refs[b].line);
        });
        // Min-heap on (width, position in the bucket).
        auto wider = [&](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t wa = entries[a].end - entries[a].start, wb = entries[b].end - entries[b].start;
            return wa != wb ? wa > wb : a > b;
        };
        std::vector<std::uint32_t> open;
        std::size_t next = 0;
        for (std::uint32_t q : asked) {
            const std::uint32_t row = target_row(refs[q].line);
            for (; next < by_start.size() && entries[by_start[next]].start <= row; ++next) {
                const SpanEntry& e = entries[by_start[next]];
                if (e.end < e.start) continue;  // an inverted span contains no row
                open.push_back(by_start[next]);
                std::push_heap(open.begin(), open.end(), wider);
            }
            while (!open.empty() && entries[open.front()].end < row) {
                std::pop_heap(open.begin(), open.end(), wider);
                open.pop_back();
            }
            if (!open.empty()) answers[q] = entries[open.front()].id;
        }
    }
    return answers;
}

// Appends ids not yet listed.
struct OrderedIds {
    std::vector<NodeId> ids;
    std::unordered_set<NodeId> listed;
    void add(NodeId id) {
        if (listed.insert(id).second) ids.push_back(id);
    }
};

std::vector<NodeId> resolve_positions(const MergedGraph& graph, const std::vector<PositionRef>& refs) {
    const SpanIndex spans = build_span_index(graph);
    OrderedIds out;
    for (const auto& id : innermost_for_all(spans, refs))
        if (id) out.add(*id);
    return std::move(out.ids);
}

// ---- diffs ----

std::uint32_t saturating_next(std::uint32_t n) { return n == 0xFFFFFFFFu ? n : n + 1; }

std::vector<PositionRef> diff_positions(std::string_view text) {
    std::vector<PositionRef> refs;
    std::optional<std::string_view> file;
    std::uint32_t counter = 0;
    for (std::string_view line : split_lines(text)) {
        if (line.starts_with("+++ ")) {
            std::string_view rest = line.substr(4);
            rest = rest.substr(0, rest.find('\t'));
            rest = trim(rest);
            if (rest.starts_with("b/")) rest.remove_prefix(2);
            // One assignment rather than a reset() on one branch, which GCC 12
            // took for a read of an unset value at the *file below
            // (-Wmaybe-uninitialized) though the check before it rules that out.
            file = rest == "/dev/null" ? std::nullopt : std::optional<std::string_view>(rest);
            continue;
        }
        if (line.starts_with("--- ")) continue;
        if (line.starts_with("@@ ")) {
            const std::string_view rest = line.substr(3);
            const auto plus = rest.find('+');
            if (plus == std::string_view::npos) continue;
            std::string_view piece = rest.substr(plus + 1);
            piece = piece.substr(0, piece.find('+'));
            counter = leading_u32(piece).value_or(0);
            continue;
        }
        if (!file) continue;
        if (line.starts_with('-')) continue;
        if (line.starts_with('+')) refs.push_back({*file, counter});
        counter = saturating_next(counter);
    }
    return refs;
}

// A diff without added lines is read as a list of files: every node of each
// named file (by basename), ascending ids per line.
std::vector<NodeId> resolve_file_list(const MergedGraph& graph, std::string_view text) {
    SpanIndex spans = build_span_index(graph);
    std::unordered_set<std::string> done;  // a basename adds nothing the second time
    OrderedIds out;
    for (std::string_view line : split_lines(text)) {
        line = trim(line);
        if (line.empty() || line.find('.') == std::string_view::npos) continue;
        const std::string base(basename_of(line));
        if (!done.insert(base).second) continue;
        const auto it = spans.by_basename.find(base);
        if (it == spans.by_basename.end()) continue;
        std::vector<NodeId> ids;
        for (const SpanEntry& s : it->second) ids.push_back(s.id);
        std::sort(ids.begin(), ids.end());
        for (NodeId id : ids) out.add(id);
    }
    return std::move(out.ids);
}

std::vector<NodeId> resolve_diff(const MergedGraph& graph, std::string_view text) {
    const std::vector<PositionRef> refs = diff_positions(text);
    if (!refs.empty()) return resolve_positions(graph, refs);
    return resolve_file_list(graph, text);
}

// ---- stack traces ----

std::optional<PositionRef> python_frame(std::string_view line) {
    const std::string_view rest = trim_start(line);
    constexpr std::string_view opener = "File \"";
    if (rest.size() <= 5 || !rest.starts_with(opener)) return std::nullopt;
    const auto close = rest.find('"', opener.size());
    if (close == std::string_view::npos) return std::nullopt;
    const auto at = rest.find("line ", close);
    if (at == std::string_view::npos) return std::nullopt;
    const auto number = leading_u32(rest.substr(at + 5));
    if (!number) return std::nullopt;
    return PositionRef{rest.substr(opener.size(), close - opener.size()), *number};
}

std::optional<PositionRef> path_line_token(std::string_view token) {
    const auto colon = token.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view path = token.substr(0, colon);
    if (path.empty() || path.find('.') == std::string_view::npos || path.back() == '.') return std::nullopt;
    std::string_view after = token.substr(colon + 1);
    after = after.substr(0, after.find(':'));
    const auto number = leading_u32(after);
    if (!number) return std::nullopt;
    return PositionRef{path, *number};
}

std::vector<PositionRef> stack_positions(std::string_view text) {
    std::vector<PositionRef> refs;
    for (std::string_view line : split_lines(text)) {
        if (auto frame = python_frame(line)) {
            refs.push_back(*frame);
            continue;
        }
        for_each_token(line, ",()", [&](std::string_view token) {
            if (auto ref = path_line_token(token)) refs.push_back(*ref);
        });
    }
    return refs;
}

// ---- test ids ----

std::string_view qname_tail(std::string_view qname) {
    const auto cut = qname.rfind("::");
    return cut == std::string_view::npos ? qname : qname.substr(cut + 2);
}

std::vector<std::string_view> split_at_double_colon(std::string_view token) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = token.find("::", start);
        if (at == std::string_view::npos) break;
        parts.push_back(token.substr(start, at - start));
        start = at + 2;
    }
    parts.push_back(token.substr(start));
    return parts;
}

// Nodes by the text after the last "::" of their qualified name (in the graph
// that lists the node). If a qualified name ends with a suffix that begins
// with "::", both have the same tail, so one bucket holds every candidate.
using TailIndex = std::unordered_map<std::string_view, std::vector<std::pair<NodeId, std::string_view>>>;

TailIndex build_tail_index(const MergedGraph& graph) {
    TailIndex index;
    for (const RepoGraph& g : graph.graphs)
        for (const Node& n : g.nodes)
            if (auto it = g.nav.qnames.find(n.id); it != g.nav.qnames.end())
                index[qname_tail(it->second)].emplace_back(n.id, it->second);
    return index;
}

// The test id without the parameters pytest appends to a parametrised test
// ("tests/t.py::TestC::test_m[1-2]" names test_m): from the first "[" after
// the first "::" to a closing "]" at the end of the token. The parameters
// may hold "::", "." or "/", which split or drop parts of the id.
std::string_view without_test_parameters(std::string_view token) {
    const auto names = token.find("::");
    if (names == std::string_view::npos || !token.ends_with(']')) return token;
    const auto open = token.find('[', names + 2);
    return open == std::string_view::npos ? token : token.substr(0, open);
}

std::vector<NodeId> resolve_tests(const MergedGraph& graph, const GraphIndex& index, std::string_view text) {
    std::optional<TailIndex> tails;
    std::optional<std::unordered_map<std::string_view, std::vector<NodeId>>> names;
    // A repeated test id costs one look-up.
    std::unordered_map<std::string, std::optional<NodeId>> resolved;
    OrderedIds out;
    for_each_token(text, "", [&](std::string_view token) {
        if (token.find("::") == std::string_view::npos) return;
        token = without_test_parameters(token);
        const auto kept = keep_symbol_segments(split_at_double_colon(token));
        if (kept.empty()) return;
        std::string suffix;
        for (std::string_view part : kept) suffix.append("::").append(part);
        if (auto known = resolved.find(suffix); known != resolved.end()) {
            if (known->second) out.add(*known->second);
            return;
        }
        const std::string_view last = kept.back();
        if (!tails) tails = build_tail_index(graph);
        std::vector<NodeId> ends_with, equals;
        if (auto it = tails->find(qname_tail(suffix)); it != tails->end())
            for (const auto& [id, qname] : it->second)
                if (qname.ends_with(suffix)) ends_with.push_back(id);
        if (auto it = tails->find(last); it != tails->end())
            for (const auto& [id, qname] : it->second)
                if (!qname.ends_with(suffix) && qname == last) equals.push_back(id);
        std::optional<NodeId> found = pick_highest_degree(index, ends_with);
        if (!found) found = pick_highest_degree(index, equals);
        if (!found) {
            if (!names) {
                names.emplace();
                for (const RepoGraph& g : graph.graphs)
                    for (const auto& [id, name] : g.nav.names) (*names)[name].push_back(id);
            }
            if (auto it = names->find(last); it != names->end()) found = pick_highest_degree(index, it->second);
        }
        resolved.emplace(suffix, found);
        if (found) out.add(*found);
    });
    return std::move(out.ids);
}

}  // namespace

bool contains_whitespace(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (whitespace_at(text, i)) return true;
    return false;
}

std::string_view sniff_signal_kind(std::string_view text) {
    auto has = [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; };
    if (has("+++ ") || has("--- a/") || has("\n@@ ")) return "diff";
    if ((has("File \"") && has("line ")) || has(".go:") || has("\n  at ")) return "stacktrace";
    const std::string_view trimmed = trim(text);
    if (trimmed.find("::") != std::string_view::npos)
        return contains_whitespace(trimmed) ? "stacktrace" : "test";
    return "stacktrace";
}

std::vector<std::string_view> keep_symbol_segments(const std::vector<std::string_view>& parts) {
    std::vector<std::string_view> kept;
    for (std::string_view p : parts)
        if (!p.empty() && p.find_first_of("./") == std::string_view::npos) kept.push_back(p);
    return kept;
}

std::optional<NodeId> innermost_node_at(const MergedGraph& graph, std::string_view file, std::uint32_t line) {
    const std::vector<PositionRef> refs{{file, line}};
    return innermost_for_all(build_span_index(graph), refs)[0];
}

std::vector<NodeId> resolve_signal(const MergedGraph& graph, const GraphIndex& index, std::string_view text,
                                   std::string_view kind) {
    if (kind == "auto") kind = sniff_signal_kind(text);
    if (kind == "diff") return resolve_diff(graph, text);
    if (kind == "stacktrace") {
        const auto refs = stack_positions(text);
        return refs.empty() ? std::vector<NodeId>{} : resolve_positions(graph, refs);
    }
    if (kind == "test") return resolve_tests(graph, index, text);
    return {};
}

std::vector<NodeHit> resolve(const MergedGraph& graph, const GraphIndex& index, std::string_view text,
                             std::string_view kind, std::optional<std::uint64_t> top_k) {
    const std::vector<NodeId> seeds = resolve_signal(graph, index, text, kind);
    if (seeds.empty()) return {};
    ActivationConfig config = default_activation_config();
    config.direction = 2;
    config.top_k = no_top_k_cap;
    const std::vector<double> scores = activation_scores(index, seeds, config);
    std::vector<NodeHit> hits;
    for (NodeId id : seeds) {
        if (top_k && hits.size() >= *top_k) break;
        const Dense d = *find_dense(index, id);  // every resolved id comes from a node list
        const LocatedView loc = locate_dense(index, d);
        hits.push_back(NodeHit{id, loc.qname, loc.name, loc.kind, scores[d], loc.file, loc.line});
    }
    return hits;
}

}  // namespace tarnwick
