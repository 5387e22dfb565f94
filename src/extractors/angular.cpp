/*
 * Finds Angular classes and client routes in one source text by plain text search. Each decorator
 * call is matched to its closing parenthesis and tied to the class declared after it. Classes
 * whose names end in "Guard" are added afterwards unless a decorator already named them. The
 * entries are sorted and deduplicated, then emitted as module members at Medium confidence,
 * followed by the router paths, each written with a leading '/'.
 */
#include "extractors/angular.h"

#include <array>
#include <set>

#include "extractors/ui_scan.h"

namespace tarnwick {
namespace {

struct DecoratorRow {
    std::string_view pattern;
    NodeKind kind;
};

constexpr std::array<DecoratorRow, 4> decorator_rows{{
    {"@Component(", node_kind::COMPONENT},
    {"@Injectable(", node_kind::SERVICE},
    {"@Directive(", node_kind::DIRECTIVE},
    {"@Pipe(", node_kind::PIPE},
}};

struct ClassEntry {
    std::string name;
    NodeKind kind;
    // The defaulted comparison orders by name, then kind, so sort_unique drops a class listed
    // twice under one kind but keeps a class found under two kinds.
    auto operator<=>(const ClassEntry&) const = default;
};

// The class declared in the lines after a decorator's ")", if the lines up to
// it hold only blanks, comments and other decorators.
std::optional<std::string_view> decorated_class(std::string_view after_list) {
    std::string_view rest = after_list;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace_start(*raw);
        // The first line read is the rest of the decorator's own line, so "@Pipe({...}) export
        // class P" written on one line is still found.
        if (line.empty() || line.starts_with("//") || line.starts_with("/*") || line.front() == ')' ||
            line.front() == '*') {
            continue;
        }
        if (const std::optional<std::string_view> name = class_declaration_name(line)) return name;
        // A line starting with '@' lets the search go on, so stacked decorators still reach their
        // class; any other code ends it with no class.
        if (line.front() != '@') return std::nullopt;
    }
    return std::nullopt;
}

void scan_decorators(std::string_view text, std::vector<ClassEntry>& entries) {
    // Arguments nest every kind of bracket; strings take all three quotes.
    BracketMatcher lists = bracket_matcher(text, {"([{", ")]}", "\"'`"});
    for (const DecoratorRow& row : decorator_rows) {
        std::size_t at = text.find(row.pattern);
        while (at != npos) {
            const std::size_t start = at + row.pattern.size();
            // start - 1 is the pattern's '('; with no matching ')', the search resumes just past
            // that '('.
            const std::size_t close = matching_close(lists, start - 1);
            if (close == npos) {
                at = find_from(text, row.pattern, start);
                continue;
            }
            if (const std::optional<std::string_view> name = decorated_class(text.substr(close + 1))) {
                entries.push_back({std::string(*name), row.kind});
            }
            at = find_from(text, row.pattern, close + 1);
        }
    }
}

void scan_guards(std::string_view text, std::vector<ClassEntry>& entries) {
    std::set<std::string, std::less<>> named;
    for (const ClassEntry& entry : entries) named.insert(entry.name);
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::optional<std::string_view> name = class_declaration_name(trim_whitespace_start(*raw));
        // A name a decorator already gave (an @Injectable AuthGuard stays SERVICE) or a guard
        // already added is skipped.
        if (!name || name->size() < 5 || !name->ends_with("Guard") || named.contains(*name)) continue;
        named.emplace(*name);
        entries.push_back({std::string(*name), node_kind::GUARD});
    }
}

}  // namespace

std::optional<std::string_view> class_declaration_name(std::string_view line) {
    line = trim_prefix_repeatedly(line, "export ");
    line = trim_prefix_repeatedly(line, "default ");
    if (!line.starts_with("class ") || line.size() <= 6) return std::nullopt;
    return js_identifier_prefix(line.substr(6));
}

ExtractorOutput extract_angular(std::string_view text, std::string_view module_qname, NodeId module_id, RepoId repo) {
    std::vector<ClassEntry> entries;
    scan_decorators(text, entries);
    scan_guards(text, entries);
    sort_unique(entries);

    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    for (const ClassEntry& entry : entries) push_module_member(builder, entry.kind, module_qname, entry.name);
    std::vector<std::string_view> paths = router_path_values(text);
    // Paths holding "${" are template interpolations with no fixed value, so they are dropped
    // before deduplication.
    std::erase_if(paths, [](std::string_view path) { return path.find("${") != npos; });
    sort_unique(paths);
    for (const std::string_view path : paths) {
        // Example: "users/:id" becomes "/users/:id", while "/home" is kept as is.
        push_client_route(builder, path.starts_with("/") ? std::string(path) : "/" + std::string(path));
    }
    return finish_output(std::move(builder));
}

}  // namespace tarnwick
