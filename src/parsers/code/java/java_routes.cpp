#include "parsers/code/java/java_routes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "parsers/code/frame/parser_frame.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

struct AnnotationRow {
    std::string_view text;
    std::string_view method;  // empty: decided by the JAX-RS method annotations
};

// Searched in this order; each row gives at most one route per declaration.
constexpr std::array<AnnotationRow, 15> annotation_rows{{
    {"@GetMapping", "GET"},
    {"@PostMapping", "POST"},
    {"@PutMapping", "PUT"},
    {"@DeleteMapping", "DELETE"},
    {"@PatchMapping", "PATCH"},
    {"@Get(", "GET"},
    {"@Post(", "POST"},
    {"@Put(", "PUT"},
    {"@Delete(", "DELETE"},
    {"@Patch(", "PATCH"},
    {"@Head(", "HEAD"},
    {"@Options(", "OPTIONS"},
    {"@Controller(", "ANY"},
    {"@RequestMapping", "ANY"},
    {"@Path", ""},
}};

// A "@Path" route takes the first of these that the declaration mentions.
constexpr std::array<std::string_view, 4> jax_rs_methods{"GET", "POST", "PUT", "DELETE"};
constexpr std::array<std::string_view, 4> jax_rs_annotations{"@GET", "@POST", "@PUT", "@DELETE"};

// Index of the occurrence lists: the annotation rows, then the JAX-RS
// method annotations.
constexpr std::size_t searched_text_count = annotation_rows.size() + jax_rs_annotations.size();

std::string_view searched_text(std::size_t index) {
    return index < annotation_rows.size() ? annotation_rows[index].text
                                          : jax_rs_annotations[index - annotation_rows.size()];
}

std::vector<std::uint32_t> byte_offsets(std::string_view source, char byte) {
    std::vector<std::uint32_t> out;
    const char* const begin = source.data();
    const char* const end = begin + source.size();
    for (const char* at = begin; at < end;) {
        const void* hit = std::memchr(at, byte, static_cast<std::size_t>(end - at));
        if (hit == nullptr) break;
        const char* found = static_cast<const char*>(hit);
        out.push_back(static_cast<std::uint32_t>(found - begin));
        at = found + 1;
    }
    return out;
}

// The first offset of the list at or after `from` whose `length` bytes end
// by `end`.
std::optional<std::uint32_t> first_within(const std::vector<std::uint32_t>& offsets, std::size_t from,
                                          std::size_t end, std::size_t length) {
    const auto hit = std::lower_bound(offsets.begin(), offsets.end(), from);
    if (hit == offsets.end() || *hit + length > end) return std::nullopt;
    return *hit;
}

// The longest argument list an annotation's path is looked for in: a longer
// one is no mapping annotation, and the bound keeps a hostile unclosed "("
// from costing a scan to the end of the declaration per annotation.
constexpr std::size_t max_argument_bytes = 4096;

// The text between the "(" at `open` and the ")" closing it, all before
// `end`; string and character literals are skipped whole. None when it does
// not close in time.
std::optional<std::string_view> argument_list(std::string_view source, std::size_t open, std::size_t end) {
    const std::size_t limit = std::min(end, open + max_argument_bytes);
    std::size_t depth = 1;
    for (std::size_t pos = open + 1; pos < limit; ++pos) {
        const char c = source[pos];
        if (c == '"' || c == '\'') {
            const auto literal = read_quoted_literal(source, pos);
            if (!literal || literal->end > limit) return std::nullopt;
            pos = literal->end - 1;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return source.substr(open + 1, pos - open - 1);
        }
    }
    return std::nullopt;
}

// The path written at `pos` of an argument list: a string, or the first
// string of an array `{"/a", "/b"}`. None for any other expression.
std::optional<std::string_view> path_value_at(std::string_view arguments, std::size_t pos) {
    pos = skip_white_space(arguments, pos);
    if (byte_at(arguments, pos) == '{') pos = skip_white_space(arguments, pos + 1);
    if (byte_at(arguments, pos) != '"') return std::nullopt;
    const auto literal = read_quoted_literal(arguments, pos);
    if (!literal) return std::nullopt;
    return literal->body;
}

// The arguments of a list, split at the commas outside brackets and
// literals.
std::vector<std::string_view> split_arguments(std::string_view arguments) {
    std::vector<std::string_view> parts;
    std::size_t depth = 0;
    std::size_t part_start = 0;
    for (std::size_t pos = 0; pos < arguments.size(); ++pos) {
        const char c = arguments[pos];
        if (c == '"' || c == '\'') {
            const auto literal = read_quoted_literal(arguments, pos);
            if (!literal) break;
            pos = literal->end - 1;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            parts.push_back(arguments.substr(part_start, pos - part_start));
            part_start = pos + 1;
        }
    }
    parts.push_back(arguments.substr(part_start));
    return parts;
}

// The attribute name of a `name = value` argument; empty for a positional one.
std::string_view attribute_name(std::string_view argument) {
    const std::size_t first = skip_white_space(argument, 0);
    const std::string_view name = identifier_run(argument, first);
    const std::size_t sign = skip_white_space(argument, first + name.size());
    if (name.empty() || byte_at(argument, sign) != '=' || byte_at(argument, sign + 1) == '=') return {};
    return name;
}

// The path an annotation's argument list names: its first argument when that
// is positional, else its `value` or `path` attribute, else the empty path
// (`@GetMapping(produces = "...")`). None when the path is an expression the
// scan cannot read (a constant).
std::optional<std::string_view> path_of_arguments(std::string_view arguments) {
    if (skip_white_space(arguments, 0) >= arguments.size()) return std::string_view();
    for (const std::string_view argument : split_arguments(arguments)) {
        const std::string_view name = attribute_name(argument);
        if (name.empty()) return path_value_at(argument, 0);
        if (name == "value" || name == "path") {
            return path_value_at(argument, argument.find('=', name.data() - argument.data() + name.size()) + 1);
        }
    }
    return std::string_view();
}

// The path of an annotation whose name ends at `name_end`: read only from its
// own argument list; an annotation without one maps the empty path. None when
// its arguments do not close before `end` or name no readable path.
std::optional<std::string_view> annotation_path(std::string_view source, std::size_t name_end, std::size_t end) {
    std::size_t open = name_end;
    if (open == 0 || source[open - 1] != '(') {
        open = skip_white_space(source, name_end);
        if (open >= end || source[open] != '(') return std::string_view();
    } else {
        --open;
    }
    const auto arguments = argument_list(source, open, end);
    if (!arguments) return std::nullopt;
    return path_of_arguments(*arguments);
}

// The rows whose annotation on a type gives the path every route of its
// methods lies under, in the order they are looked for.
constexpr std::array<std::string_view, 3> type_prefix_annotations{"@RequestMapping", "@Path", "@Controller("};

std::size_t annotation_row_of(std::string_view text) {
    for (std::size_t row = 0; row < annotation_rows.size(); ++row) {
        if (annotation_rows[row].text == text) return row;
    }
    return annotation_rows.size();
}

// The mapping paths over the method whose span holds `at`, outermost first;
// none when `at` lies in no method (a type's own annotations).
std::vector<std::string_view> route_prefixes_at(const JavaRoutePrefixes& prefixes, std::size_t at) {
    const auto after = std::upper_bound(prefixes.methods.begin(), prefixes.methods.end(), at,
                                        [](std::size_t offset, const auto& method) { return offset < method.start; });
    if (after == prefixes.methods.begin()) return {};
    const JavaRoutePrefixes::Method& method = *(after - 1);
    if (at >= method.end) return {};
    std::vector<std::string_view> paths;
    for (std::size_t type = method.type; type < prefixes.types.size(); type = prefixes.types[type].parent) {
        if (prefixes.types[type].path) paths.push_back(*prefixes.types[type].path);
    }
    std::reverse(paths.begin(), paths.end());
    return paths;
}

enum class TextScan { RoutingBlock, UpperCaseCall, Registration };

struct TextScanRow {
    std::string_view pattern;
    std::string_view method;
};

using TextScanRows = std::array<TextScanRow, 7>;

constexpr TextScanRows routing_block_rows{{{"get(\"", "GET"},
                                           {"post(\"", "POST"},
                                           {"put(\"", "PUT"},
                                           {"patch(\"", "PATCH"},
                                           {"delete(\"", "DELETE"},
                                           {"head(\"", "HEAD"},
                                           {"options(\"", "OPTIONS"}}};
constexpr TextScanRows upper_case_call_rows{{{".GET(\"", "GET"},
                                             {".POST(\"", "POST"},
                                             {".PUT(\"", "PUT"},
                                             {".PATCH(\"", "PATCH"},
                                             {".DELETE(\"", "DELETE"},
                                             {".HEAD(\"", "HEAD"},
                                             {".OPTIONS(\"", "OPTIONS"}}};
constexpr TextScanRows registration_rows{{{".get(\"", "GET"},
                                          {".post(\"", "POST"},
                                          {".put(\"", "PUT"},
                                          {".patch(\"", "PATCH"},
                                          {".delete(\"", "DELETE"},
                                          {".head(\"", "HEAD"},
                                          {".options(\"", "OPTIONS"}}};

// What must follow the closing quote: a routing block opens its braces after
// any blanks and closing parentheses; a registration continues with a
// handler argument.
bool accepts_after_path(TextScan scan, std::string_view text, std::size_t at) {
    switch (scan) {
        case TextScan::RoutingBlock:
            for (std::size_t next = at;; at = next) {
                next = skip_bytes(text, skip_white_space(text, at), ")");
                if (next == at) break;
            }
            return byte_at(text, at) == '{';
        case TextScan::Registration:
            return byte_at(text, skip_white_space(text, at)) == ',';
        case TextScan::UpperCaseCall:
            return true;
    }
    return false;
}

void scan_text_row(std::string_view text, TextScan scan, const TextScanRow& row, RepoId repo,
                   std::unordered_set<std::string>& made, FileParse& parse) {
    for_each_occurrence(text, row.pattern, [&](std::size_t hit) -> std::size_t {
        const std::size_t path_start = hit + row.pattern.size();
        if (scan == TextScan::RoutingBlock && !is_word_start(text, hit, ".")) return path_start;
        const auto literal = read_quoted_literal(text, path_start - 1);
        // An unterminated string ends this row only; the other rows still run.
        if (!literal) return text.size();
        const std::string_view path = literal->body;
        if (!path.empty() && path.front() == '/' && accepts_after_path(scan, text, literal->end) &&
            made.insert(route_qualified_name(row.method, path)).second) {
            make_scanned_route_node(row.method, path, repo, parse);
        }
        return literal->end;
    });
}

}  // namespace

std::size_t add_java_route_type(TSNode type, std::size_t parent, std::string_view source,
                                const JavaAnnotationIndex& index, JavaRoutePrefixes& prefixes) {
    const std::size_t start = ts_node_start_byte(type);
    const auto body = field_node(type, "body");
    const std::size_t end = std::min<std::size_t>(body ? ts_node_start_byte(*body) : ts_node_end_byte(type),
                                                  source.size());
    std::optional<std::string_view> path;
    for (const std::string_view text : type_prefix_annotations) {
        const auto at = first_within(index.occurrences[annotation_row_of(text)], start, end, text.size());
        if (at && (path = annotation_path(source, *at + text.size(), end))) break;
    }
    prefixes.types.push_back(JavaRoutePrefixes::Type{parent, path});
    return prefixes.types.size() - 1;
}

void add_java_route_method(TSNode method, std::size_t type_index, JavaRoutePrefixes& prefixes) {
    prefixes.methods.push_back(JavaRoutePrefixes::Method{ts_node_start_byte(method), ts_node_end_byte(method), type_index});
}

JavaAnnotationIndex index_java_annotations(std::string_view source) {
    JavaAnnotationIndex index;
    index.occurrences.resize(searched_text_count);
    for (const std::uint32_t at : byte_offsets(source, '@')) {
        const std::string_view rest = source.substr(at);
        for (std::size_t i = 0; i < searched_text_count; ++i) {
            const std::string_view text = searched_text(i);
            // "@Path" is not "@PathVariable": a name ends where the row's does.
            const bool whole_name = text.ends_with('(') || rest.size() == text.size() ||
                                    (rest.size() > text.size() && !is_identifier_byte(rest[text.size()]));
            if (whole_name && rest.starts_with(text)) index.occurrences[i].push_back(at);
        }
    }
    return index;
}

void scan_java_route_annotations(TSNode declaration, bool declaration_text_valid, std::string_view source,
                                 const JavaAnnotationIndex& index, const JavaRoutePrefixes& prefixes,
                                 NodeId handler, RepoId repo, FileParse& parse) {
    if (!declaration_text_valid) return;
    const std::size_t start = ts_node_start_byte(declaration);
    const std::size_t end = std::min<std::size_t>(ts_node_end_byte(declaration), source.size());
    if (start >= end) return;
    for (std::size_t row = 0; row < annotation_rows.size(); ++row) {
        const std::string_view text = annotation_rows[row].text;
        const auto at = first_within(index.occurrences[row], start, end, text.size());
        if (!at) continue;
        const auto path = annotation_path(source, *at + text.size(), end);
        if (!path) continue;
        std::string_view method = annotation_rows[row].method;
        if (method.empty()) {
            method = "ANY";
            for (std::size_t i = 0; i < jax_rs_annotations.size(); ++i) {
                const auto& offsets = index.occurrences[annotation_rows.size() + i];
                if (first_within(offsets, start, end, jax_rs_annotations[i].size())) {
                    method = jax_rs_methods[i];
                    break;
                }
            }
        }
        // A method's route lies under the paths its enclosing types map;
        // the type's own mapping route stays as written.
        make_route_node(method, join_route_path(route_prefixes_at(prefixes, *at), *path), handler, repo, parse);
    }
}

void scan_java_route_text(std::string_view source, RepoId repo, FileParse& parse) {
    const std::array<std::pair<TextScan, const TextScanRows*>, 3> scans{{
        {TextScan::RoutingBlock, &routing_block_rows},
        {TextScan::UpperCaseCall, &upper_case_call_rows},
        {TextScan::Registration, &registration_rows},
    }};
    for (const auto& [scan, rows] : scans) {
        std::unordered_set<std::string> made;
        for (const TextScanRow& row : *rows) scan_text_row(source, scan, row, repo, made, parse);
    }
}

}  // namespace tarnwick
