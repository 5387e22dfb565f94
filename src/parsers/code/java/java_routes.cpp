#include "parsers/code/java/java_routes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "code-domain/text_helpers.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/frame/scan_text.h"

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

// The path of an annotation found at `from` in a declaration ending at `end`:
// the text between the first double quote after the first '(' and the next
// double quote, all three before `end`.
std::optional<std::string_view> indexed_annotation_path(std::string_view source, const JavaAnnotationIndex& index,
                                                        std::size_t from, std::size_t end) {
    const auto paren = first_within(index.open_parens, from, end, 1);
    if (!paren) return std::nullopt;
    const auto open = first_within(index.quotes, *paren + 1, end, 1);
    if (!open) return std::nullopt;
    const auto close = first_within(index.quotes, *open + 1, end, 1);
    if (!close) return std::nullopt;
    return source.substr(*open + 1, *close - *open - 1);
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

JavaAnnotationIndex index_java_annotations(std::string_view source) {
    JavaAnnotationIndex index;
    index.occurrences.resize(searched_text_count);
    for (const std::uint32_t at : byte_offsets(source, '@')) {
        const std::string_view rest = source.substr(at);
        for (std::size_t i = 0; i < searched_text_count; ++i) {
            if (rest.starts_with(searched_text(i))) index.occurrences[i].push_back(at);
        }
    }
    index.open_parens = byte_offsets(source, '(');
    index.quotes = byte_offsets(source, '"');
    return index;
}

void scan_java_route_annotations(TSNode declaration, bool declaration_text_valid, std::string_view source,
                                 const JavaAnnotationIndex& index, NodeId handler, RepoId repo,
                                 FileParse& parse) {
    if (!declaration_text_valid) return;
    const std::size_t start = ts_node_start_byte(declaration);
    const std::size_t end = std::min<std::size_t>(ts_node_end_byte(declaration), source.size());
    if (start >= end) return;
    for (std::size_t row = 0; row < annotation_rows.size(); ++row) {
        const std::string_view text = annotation_rows[row].text;
        const auto at = first_within(index.occurrences[row], start, end, text.size());
        if (!at) continue;
        const auto path = indexed_annotation_path(source, index, *at, end);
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
        make_route_node(method, *path, handler, repo, parse);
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
