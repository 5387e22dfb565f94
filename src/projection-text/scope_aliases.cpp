/*
 * Gives short aliases to long, frequent qualified-name scopes and rewrites names with them.
 * build_scope_aliases counts each scope (the text before the last "::") over the named nodes of
 * all graphs. It keeps scopes of at least 10 bytes that are used at least 3 times, ranks them by
 * estimated savings, gives each a unique alias built from segment initials, and returns the list
 * with the longest scope first. index_scope_aliases turns that list into a map. split_short_qname
 * swaps in the longest aliased prefix of a name, and append_short_qname and shorten_qname write
 * the result with control characters escaped.
 */
#include "projection-text/scope_aliases.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::size_t min_scope_bytes = 10;
constexpr std::size_t min_scope_count = 3;
// When an alias collides, the numbered forms tried run from base2 to base99.
constexpr int first_suffix = 2;
constexpr int last_suffix = 99;

constexpr std::string_view separator = "::";

// The text before the last "::", if any.
std::optional<std::string_view> scope_of(std::string_view qname) {
    // "app::models::User" gives "app::models"; a name without "::" has no scope and is never
    // counted.
    const auto at = qname.rfind(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return qname.substr(0, at);
}

// Split at every "::", left to right without overlap; empty segments stay.
std::vector<std::string_view> split_segments(std::string_view scope) {
    // Example: "a::::b" gives "a", "", "b", and "x" gives the single segment "x".
    std::vector<std::string_view> segments;
    std::size_t begin = 0;
    for (;;) {
        const auto at = scope.find(separator, begin);
        if (at == std::string_view::npos) break;
        segments.push_back(scope.substr(begin, at - begin));
        begin = at + separator.size();
    }
    segments.push_back(scope.substr(begin));
    return segments;
}

std::size_t count_separators(std::string_view scope) {
    std::size_t count = 0;
    // The search restarts after each match, so matches do not overlap: ":::" counts one separator.
    for (auto at = scope.find(separator); at != std::string_view::npos;
         at = scope.find(separator, at + separator.size())) {
        ++count;
    }
    return count;
}

// The second character of a segment, or empty when it has fewer than two.
std::string_view second_char(std::string_view segment) {
    if (segment.empty()) return {};
    // The second character is found through UTF-8 lengths, so a multi-byte first character is
    // skipped whole.
    return utf8_char_at(segment, utf8_char_length(segment, 0));
}

// The upper-case first character plus the lower-case second, with "X" or "x" standing in for a
// missing one: "widgets" gives "Wi", "a" gives "Ax", an empty segment gives "Xx".
std::string one_segment_base(std::string_view segment) {
    std::string base;
    if (segment.empty()) {
        base += 'X';
    } else {
        base += ascii_upper(utf8_char_at(segment, 0));
    }
    const std::string_view second = second_char(segment);
    if (second.empty()) {
        base += 'x';
    } else {
        base += ascii_lower(second);
    }
    return base;
}

std::string pick_alias(const std::vector<std::string_view>& segments,
                       const std::unordered_set<std::string>& used) {
    // A scope with several segments uses its initials, so "app::Models" gives "AM".
    std::string base =
        segments.size() == 1 ? one_segment_base(segments[0]) : scope_alias_base(segments);
    if (!used.contains(base)) return base;

    // The order of tries is the base, then the base plus the lower-case second character of the
    // last segment, then base2 to base99. Example: if "AM" is taken, "app::Mappers" tries "AMa"
    // next.
    const std::string_view second = second_char(segments.back());
    if (!second.empty()) {
        std::string candidate = base;
        candidate += ascii_lower(second);
        if (!used.contains(candidate)) return candidate;
    }
    for (int n = first_suffix; n <= last_suffix; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!used.contains(candidate)) return candidate;
    }
    // Every numbered form is taken: the scopes share the base.
    return base;
}

// Scope length descending, then bytes ascending.
bool longer_scope_first(std::string_view a, std::string_view b) {
    // Longer scopes come first so that, among prefixes of one name, the longest is listed ahead of
    // the shorter ones.
    if (a.size() != b.size()) return a.size() > b.size();
    return a < b;
}

}  // namespace

std::pair<std::int64_t, std::string_view> scope_savings_key(std::string_view scope,
                                                            std::size_t count) {
    const auto length = static_cast<std::int64_t>(scope.size());
    const std::size_t separators = count_separators(scope);
    // The alias length is estimated as the number of segments, or 2 for a single segment, matching
    // the uncollided bases of pick_alias.
    const std::int64_t alias_length =
        separators > 0 ? static_cast<std::int64_t>(separators) + 1 : 2;
    // Each use saves (length − alias), and the alias line costs about length + alias + 3. Example:
    // "app::models" (11 bytes, alias 2) used 5 times gives 5 × 9 − 16 = 29. A negative result is
    // clamped to 0, so the scope is still aliased but ranks last.
    const std::int64_t savings = static_cast<std::int64_t>(count) * (length - alias_length) -
                                 (length + alias_length + 3);
    return {std::max<std::int64_t>(savings, 0), scope};
}

std::string scope_alias_base(std::span<const std::string_view> segments) {
    std::string base;
    for (std::string_view segment : segments) {
        // Empty segments add nothing: "a::::b" gives "AB".
        if (!segment.empty()) base += ascii_upper(utf8_char_at(segment, 0));
    }
    return base;
}

std::vector<ScopeAlias> build_scope_aliases(std::span<const RepoGraph* const> graphs) {
    std::unordered_map<std::string_view, std::size_t> counts;
    for (const RepoGraph* graph : graphs) {
        for (const auto& [id, qname] : graph->nav.qnames) {
            const auto scope = scope_of(qname);
            // Scopes shorter than 10 bytes are skipped before counting; the counts key on views
            // into the graphs' names.
            if (!scope || scope->size() < min_scope_bytes) continue;
            ++counts[*scope];
        }
    }

    struct Candidate {
        std::int64_t savings;
        std::string_view scope;
    };
    std::vector<Candidate> candidates;
    for (const auto& [scope, count] : counts) {
        // Scopes used fewer than 3 times get no alias.
        if (count < min_scope_count) continue;
        candidates.push_back({scope_savings_key(scope, count).first, scope});
    }
    // The scope breaks ties, so the order does not depend on the hash map's order; earlier
    // candidates win contested aliases.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.savings != b.savings) return a.savings > b.savings;
                         return a.scope < b.scope;
                     });

    std::unordered_set<std::string> used;
    std::vector<ScopeAlias> aliases;
    aliases.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        std::string alias = pick_alias(split_segments(candidate.scope), used);
        used.insert(alias);
        aliases.push_back({std::move(alias), std::string(candidate.scope)});
    }
    // The savings order only decides who gets which alias; the list that is returned and printed
    // runs from the longest scope down.
    std::sort(aliases.begin(), aliases.end(), [](const ScopeAlias& a, const ScopeAlias& b) {
        return longer_scope_first(a.scope, b.scope);
    });
    return aliases;
}

ScopeAliasIndex index_scope_aliases(const std::vector<ScopeAlias>& aliases) {
    ScopeAliasIndex index;
    index.alias_of_scope.reserve(aliases.size());
    // Scopes are unique, since they come from the counts map, so each gets exactly one entry.
    for (const ScopeAlias& pair : aliases) index.alias_of_scope.emplace(pair.scope, pair.alias);
    return index;
}

ShortQname split_short_qname(std::string_view qname, const ScopeAliasIndex& index) {
    // With no aliases, every name passes through unchanged as the rest.
    if (index.alias_of_scope.empty()) return {{}, qname};
    // The scopes that can apply are the whole name and every prefix followed
    // by "::"; the longest one that has an alias wins, which is the first
    // applying pair of the length-ordered alias list.
    if (auto hit = index.alias_of_scope.find(qname); hit != index.alias_of_scope.end()) {
        return {hit->second, {}};
    }
    // Walks back from the end to each "::". Example: with aliases for "app" and "app::models", the
    // name "app::models::User" first matches "app::models" and becomes its alias + "::User"; the
    // rest keeps its leading "::".
    for (std::size_t end = qname.size(); end >= separator.size(); --end) {
        const std::size_t at = end - separator.size();
        if (qname.substr(at, separator.size()) != separator) continue;
        if (auto hit = index.alias_of_scope.find(qname.substr(0, at));
            hit != index.alias_of_scope.end()) {
            return {hit->second, qname.substr(at)};
        }
    }
    return {{}, qname};
}

void append_short_qname(std::string& out, std::string_view qname, const ScopeAliasIndex& index) {
    // A name may hold any character; a line break in it must not start a
    // line of its own in the text.
    const ShortQname parts = split_short_qname(qname, index);
    append_escaped_controls(out, parts.alias);
    append_escaped_controls(out, parts.rest);
}

// Writes into a fresh string; the same output as append_short_qname.
std::string shorten_qname(std::string_view qname, const ScopeAliasIndex& index) {
    std::string out;
    append_short_qname(out, qname, index);
    return out;
}

std::string shorten_qname(std::string_view qname, const std::vector<ScopeAlias>& aliases) {
    // Builds a new index on every call, so callers that shorten many names are better served by
    // the index overload.
    return shorten_qname(qname, index_scope_aliases(aliases));
}

}  // namespace tarnwick
