#include "extractors/graphql.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "extractors/extractor_output.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// A client call and the operation name it gets when no document names one.
struct ClientCallRow {
    std::string_view pattern;
    std::string_view fallback;
};

constexpr std::array<ClientCallRow, 9> client_call_rows{{
    {"useQuery(", "useQuery"},
    {"useMutation(", "useMutation"},
    {"useSubscription(", "useSubscription"},
    {"useLazyQuery(", "useLazyQuery"},
    {"client.query(", "client.query"},
    {"client.mutate(", "client.mutate"},
    {"client.subscribe(", "client.subscribe"},
    {"graphql-request", "graphql-request"},
    {"request(", "request"},
}};

// Openings of a document literal, highest priority first; the first is the
// tagged template whose documents the literal pass reads.
constexpr std::array<std::string_view, 5> document_openings{"gql`", "gql(`", "gql(\"", "graphql(`", "graphql(\""};
constexpr std::string_view backtick_opening = document_openings[0];

constexpr std::array<std::string_view, 3> operation_keywords{"query ", "mutation ", "subscription "};
// The keywords a quoted document begins with.
constexpr std::array<std::string_view, 3> document_keywords{"query", "mutation", "subscription"};

// A marker anywhere in the text and the resolver name it stands for.
struct MarkerRow {
    std::string_view pattern;
    std::string_view name;
};

constexpr std::array<MarkerRow, 12> marker_rows{{
    {"@Query(", "Query"},
    {"@Mutation(", "Mutation"},
    {"@Subscription(", "Subscription"},
    {"@Resolver(", "Resolver"},
    {"@ResolveField(", "ResolveField"},
    {"type Query {", "Query"},
    {"type Mutation {", "Mutation"},
    {"type Subscription {", "Subscription"},
    {"@strawberry.type", "strawberry.type"},
    {"@strawberry.mutation", "strawberry.mutation"},
    {"ObjectType):", "ObjectType"},
    {"graphene.ObjectType", "ObjectType"},
}};

constexpr std::array<std::string_view, 3> type_block_headers{"type Query {", "type Mutation {", "type Subscription {"};
constexpr std::array<std::string_view, 4> resolver_decorators{"@Query(", "@Mutation(", "@Subscription(",
                                                              "@ResolveField("};

// Words of a method line that are modifiers or keywords, not the method.
constexpr std::array<std::string_view, 15> non_resolver_words{
    "if",     "get",    "set",     "for",      "async",    "while",       "await",       "public",
    "static", "return", "private", "readonly", "function", "protected",   "constructor",
};

// A decorator's method is looked for on the lines after it, the decorator
// line counting as the first of this many.
constexpr std::size_t look_ahead_lines = 4;

bool is_identifier_char(char32_t c) { return c == U'_' || is_alphabetic(c) || is_numeric(c); }

template <std::size_t N>
bool starts_with_any(std::string_view line, const std::array<std::string_view, N>& prefixes) {
    for (const std::string_view prefix : prefixes) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

constexpr std::string_view query_decorator = "@Query(";

// Whether the "@Query(" at `at` is a data-access annotation: its argument is
// a query string (quoted, or given as `value = "..."`), as Spring Data and
// Room write it, not a GraphQL resolver's return type.
bool is_query_string_annotation(std::string_view text, std::size_t at) {
    std::size_t pos = skip_white_space(text, at + query_decorator.size());
    if (starts_at(text, pos, "value")) {
        const std::size_t sign = skip_white_space(text, pos + 5);
        if (byte_at(text, sign) != '=') return false;
        pos = skip_white_space(text, sign + 1);
    }
    const auto first = byte_at(text, pos);
    return first && is_quote(*first, Quotes::DoubleSingleBacktick);
}

// The first "@Query(" at or after `from` that marks a resolver; npos when none.
std::size_t resolver_query_from(std::string_view text, std::size_t from) {
    for (std::size_t at = find_from(text, query_decorator, from); at != npos;
         at = find_from(text, query_decorator, at + 1)) {
        if (!is_query_string_annotation(text, at)) return at;
    }
    return npos;
}

// The method a decorated line declares, from one candidate line: the last
// word before the parameter list, without a generator "*" or optional "?".
std::optional<std::string_view> decorated_method_name(std::string_view line) {
    const std::string_view head = trim_whitespace(line.substr(0, line.find('(')));
    if (head.empty()) return std::nullopt;
    std::string_view word = last_word(head);
    while (word.starts_with('*')) word.remove_prefix(1);
    while (word.ends_with('?')) word.remove_suffix(1);
    if (word.empty() || is_one_of(word, non_resolver_words) || !is_graphql_identifier(word)) return std::nullopt;
    return word;
}

// The first name the lines after a decorator at `decorator` give, within the
// look-ahead window.
std::optional<std::string_view> look_ahead_name(const std::vector<std::string_view>& lines, std::size_t decorator) {
    const std::size_t end = std::min(lines.size(), decorator + look_ahead_lines);
    for (std::size_t index = decorator + 1; index < end; ++index) {
        const std::string_view line = trim_whitespace(lines[index]);
        if (line.empty() || line.starts_with('@')) continue;
        if (const auto name = decorated_method_name(line)) return name;
    }
    return std::nullopt;
}

// Resolver names from the lines: fields of schema type blocks and the
// methods under resolver decorators, in line order.
std::vector<std::string_view> line_resolver_names(std::string_view text) {
    std::vector<std::string_view> names;
    const std::vector<std::string_view> lines = split_lines(text);
    bool in_block = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trim_whitespace(lines[index]);
        if (in_block) {
            if (line.starts_with('#')) continue;
            if (line.starts_with('}')) {
                in_block = false;
                continue;
            }
            const std::string_view field = leading_identifier(line);
            if (!field.empty() && is_graphql_identifier(field)) names.push_back(field);
            continue;
        }
        if (starts_with_any(line, type_block_headers)) {
            in_block = true;
        } else if (starts_with_any(line, resolver_decorators) &&
                   !(line.starts_with(query_decorator) &&
                     is_query_string_annotation(text, static_cast<std::size_t>(line.data() - text.data())))) {
            if (const auto name = look_ahead_name(lines, index)) names.push_back(*name);
        }
    }
    return names;
}

// The operation name a client call refers to: the document of the
// highest-priority opening found anywhere in the text (its first
// occurrence). It does not depend on the call's line.
std::optional<std::string_view> client_call_operation_name(std::string_view text) {
    for (const std::string_view opening : document_openings) {
        const std::size_t at = text.find(opening);
        if (at != npos) return graphql_operation_name(text.substr(at + opening.size()));
    }
    return std::nullopt;
}

// Whether the line holds the pattern where it names a whole call ("request("
// inside "httpRequest(" does not count).
bool holds_call(std::string_view line, std::string_view pattern) {
    for (std::size_t at = line.find(pattern); at != npos; at = line.find(pattern, at + 1)) {
        if (pattern_may_start(line, at, pattern, PatternStart::WholeWord)) return true;
    }
    return false;
}

// The first client-call row (table order) that the line holds.
const ClientCallRow* client_call_of_line(std::string_view line) {
    for (const ClientCallRow& row : client_call_rows) {
        if (holds_call(line, row.pattern)) return &row;
    }
    return nullptr;
}

// Whether an operation keyword opens a quoted document: a quote (after white
// space) before it, and after it, white space aside, the operation's name,
// its variables in parentheses and its directives, each optional, and then
// the "{" of its selection set ("query parser" is prose, not a document).
// The variables' closing parenthesis is looked for with `close_parens`.
bool opens_quoted_document(std::string_view text, std::size_t at, std::size_t keyword_size,
                           ForwardSearch& close_parens) {
    const auto before = byte_before(text, skip_white_space_back(text, at));
    if (!before || !is_quote(*before, Quotes::DoubleSingleBacktick)) return false;
    const std::size_t end = at + keyword_size;
    std::size_t pos = skip_white_space(text, end);
    const auto name_or_brace = byte_at(text, pos);
    if (!name_or_brace || (pos == end && *name_or_brace != '{' && *name_or_brace != '(')) return false;
    pos = skip_white_space(text, pos + leading_identifier(text.substr(pos)).size());
    const auto skip_arguments = [&] {
        if (byte_at(text, pos) != '(') return true;
        const std::size_t close = find_forward(close_parens, pos + 1);
        if (close == npos) return false;
        pos = skip_white_space(text, close + 1);
        return true;
    };
    if (!skip_arguments()) return false;
    while (byte_at(text, pos) == '@') {
        const std::string_view directive = leading_identifier(text.substr(pos + 1));
        if (directive.empty()) return false;
        pos = skip_white_space(text, pos + 1 + directive.size());
        if (!skip_arguments()) return false;
    }
    return byte_at(text, pos) == '{';
}

// Whether the text holds a GraphQL document a client call can send: a
// gql/graphql tag, or a quoted document beginning with an operation keyword.
// Without one, a call such as "request(" is some other kind of request.
bool has_graphql_document(std::string_view text) {
    for (const std::string_view opening : document_openings) {
        if (text.find(opening) != npos) return true;
    }
    for (const std::string_view keyword : document_keywords) {
        ForwardSearch close_parens = forward_byte_search(text, ")");
        for (std::size_t at = text.find(keyword); at != npos; at = text.find(keyword, at + 1)) {
            if (opens_quoted_document(text, at, keyword.size(), close_parens)) return true;
        }
    }
    return false;
}

}  // namespace

std::string_view leading_identifier(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size()) {
        const Utf8Char c = decode_utf8_char(text, end);
        if (!c.valid || !is_identifier_char(c.code_point)) break;
        end += c.length;
    }
    return text.substr(0, end);
}

bool is_graphql_identifier(std::string_view text) {
    if (text.empty()) return false;
    const Utf8Char first = decode_utf8_char(text, 0);
    if (!first.valid || !(first.code_point == U'_' || is_alphabetic(first.code_point))) return false;
    return leading_identifier(text.substr(first.length)).size() == text.size() - first.length;
}

std::optional<std::string_view> graphql_operation_name(std::string_view text) {
    // Only the start is trimmed: trailing white space can never reach into a
    // name that begins after the keyword, and trimming the end of the rest of
    // a file for every document would cost more than the document itself.
    const std::string_view rest = text.substr(skip_white_space(text, 0));
    for (const std::string_view keyword : operation_keywords) {
        if (!rest.starts_with(keyword)) continue;
        const std::string_view name = leading_identifier(rest.substr(keyword.size()));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

ExtractorOutput extract_graphql_operations(std::string_view text, NodeId module_id, RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const auto add_operation = [&](std::string_view name, Confidence confidence) {
        if (!claim_key(builder, name)) return;
        push_node_with(builder, node_kind::GRAPHQL_OPERATION, name, "graphql_op:" + std::string(name), confidence,
                       module_id);
    };

    // Client calls. The document name is looked up once, at the first call
    // line: searching the text again for every line that holds a common
    // pattern such as "request(" would cost lines times text. Every line
    // gives either that name or its row's fallback, so each of those is
    // offered once; offering a long name again per line would cost lines
    // times its length.
    std::optional<std::optional<std::string_view>> document_name;
    bool has_document = false;
    bool document_name_offered = false;
    std::array<bool, client_call_rows.size()> fallback_offered{};
    // No line before the first call of any row (one pass over the text) can
    // hold one: the lines are read from that call's line on.
    static const PatternSet client_calls = make_table_pattern_set(client_call_rows, PatternStart::WholeWord);
    const std::vector<std::size_t> firsts = first_occurrences(client_calls, text);
    const std::size_t first_call = *std::min_element(firsts.begin(), firsts.end());
    std::string_view rest = first_call == npos ? std::string_view{} : text.substr(line_start_of(text, first_call));
    while (const auto line = next_line(rest)) {
        const ClientCallRow* row = client_call_of_line(*line);
        if (row == nullptr) continue;
        if (!document_name) {
            document_name = client_call_operation_name(text);
            has_document = document_name->has_value() || has_graphql_document(text);
        }
        if (!has_document) break;
        bool& offered = *document_name ? document_name_offered
                                       : fallback_offered[static_cast<std::size_t>(row - client_call_rows.data())];
        if (offered) continue;
        offered = true;
        add_operation(document_name->value_or(row->fallback), Confidence::Medium);
    }

    // Tagged document literals, each by its own name.
    for_each_occurrence(text, backtick_opening, [&](std::size_t at) {
        const std::size_t body = at + backtick_opening.size();
        if (const auto name = graphql_operation_name(text.substr(body))) add_operation(*name, Confidence::Strong);
        return body;
    });
    return finish_output(std::move(builder));
}

ExtractorOutput extract_graphql_resolvers(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet markers = make_table_pattern_set(marker_rows, PatternStart::WholeWord);
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    std::vector<std::size_t> firsts = first_occurrences(markers, text);
    for (std::size_t row = 0; row < marker_rows.size(); ++row) {
        if (marker_rows[row].pattern == query_decorator && occurs(firsts, row) &&
            is_query_string_annotation(text, firsts[row])) {
            firsts[row] = resolver_query_from(text, firsts[row] + 1);
        }
        if (occurs(firsts, row)) add_finding(builder, marker_rows[row].name, node_kind::GRAPHQL_RESOLVER,
                                             "graphql_resolver:", marker_rows[row].name);
    }
    for (const std::string_view name : line_resolver_names(text)) {
        add_finding(builder, name, node_kind::GRAPHQL_RESOLVER, "graphql_resolver:", name);
    }
    return finish_output(std::move(builder));
}

std::vector<std::string_view> graphql_operation_triggers() {
    std::vector<std::string_view> words(document_openings.begin(), document_openings.end());
    words.insert(words.end(), document_keywords.begin(), document_keywords.end());
    return words;
}

std::vector<std::string_view> graphql_resolver_triggers() { return table_patterns(marker_rows); }

}  // namespace tarnwick
