/*
 * Recognises two things in Go call expressions. HTTP client requests become endpoint nodes through
 * add_endpoint, and table names in SQL string literals become DATA_ENTITY nodes with an
 * ACCESSES_DATA edge from the calling function. A request is matched by its receiver and method
 * name and needs literal URL text that url_path turns into a path. The SQL path reads each string
 * argument that is_sql_text accepts, cuts out the statement and collects the names after table
 * keywords. GoState.data_access keeps one edge per caller and table.
 */
#include "parsers/code/go/go_clients.h"

#include <array>

#include "text/sql_statement.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

// URL text that url_path gives no path for makes no endpoint.
void add_go_endpoint(std::string_view method, std::string_view url, TSNode call, NodeId caller, const GoFile& file,
                     GoState& state) {
    const auto path = url_path(url);
    if (!path) return;
    add_endpoint(http_client_call(call, method, *path, Confidence::Strong, file.input), caller, file.input.repo,
                 state.parse, state.endpoints);
}

// http.NewRequest(method, url, body) and NewRequestWithContext(ctx, method,
// url, body): the first two string literals among the arguments.
void new_request_rule(TSNode arguments, TSNode call, NodeId caller, const GoFile& file, GoState& state) {
    // Only string literals count, in argument order. NewRequestWithContext(ctx, "POST", "/x", nil)
    // skips ctx and takes POST and /x.
    std::vector<std::string_view> literals;
    for (const TSNode argument : named_children(arguments)) {
        if (auto literal = go_string_literal(argument, file.input.source)) literals.push_back(*literal);
        if (literals.size() == 2) break;
    }
    if (literals.size() < 2) return;
    // The method literal is upper-cased first, so "post" maps to POST. A method outside the table
    // gives nothing.
    const auto method = go_client_method(ascii_upper(literals[0]));
    if (!method) return;
    add_go_endpoint(*method, literals[1], call, caller, file, state);
}

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A dotted run longer than this is not read as a table name.
constexpr std::size_t max_table_name_bytes = 128;

// These words can follow a table keyword but are never taken as names. They are compared after
// upper-casing.
constexpr std::array<std::string_view, 9> never_table_names = {"OR",   "IF",    "AND",    "NULL",  "TRUE",
                                                               "WHERE", "FALSE", "SELECT", "EXISTS"};

std::optional<std::string_view> table_name_after(std::string_view text, std::size_t after_keyword,
                                                 const SqlLayout& layout) {
    const std::size_t start = table_name_start(text, after_keyword, layout, " \t\n\r");
    const std::string_view run = identifier_run(text, start, ".");
    if (run.empty() || run.size() > max_table_name_bytes) return std::nullopt;
    // Only the last dotted segment is kept: public.users gives users. A run ending in a dot leaves
    // an empty name and gives none.
    const std::string_view name = run.substr(run.rfind('.') == std::string_view::npos ? 0 : run.rfind('.') + 1);
    if (name.empty()) return std::nullopt;
    const std::string upper = ascii_upper(name);
    for (const std::string_view word : never_table_names)
        if (upper == word) return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string_view> go_client_method(std::string_view name) {
    static constexpr std::array<std::array<std::string_view, 3>, 7> methods{{
        {"Get", "GET", "GET"},
        {"Post", "POST", "POST"},
        {"Put", "PUT", "PUT"},
        {"Patch", "PATCH", "PATCH"},
        {"Delete", "DELETE", "DELETE"},
        {"Head", "HEAD", "HEAD"},
        {"Options", "OPTIONS", "OPTIONS"},
    }};
    for (const auto& row : methods)
        if (name == row[0] || name == row[1]) return row[2];
    return std::nullopt;
}

void go_http_client_call(TSNode call, NodeId caller, const GoFile& file, GoState& state) {
    const SourceText& source = file.input.source;
    const auto function = field_node(call, "function");
    const auto arguments = field_node(call, "arguments");
    // Only calls shaped x.Name(...) with a plain identifier x are examined, so c.Client.Get(...)
    // is skipped.
    if (!function || !arguments || !has_kind(*function, "selector_expression")) return;
    const auto operand = field_node(*function, "operand");
    const auto field = field_node(*function, "field");
    if (!operand || !field || !has_kind(*operand, "identifier")) return;
    const std::string_view receiver = node_text(*operand, source);
    const std::string_view name = node_text(*field, source);
    // NewRequest carries its method as an argument, so it takes its own rule and never reaches the
    // name lookup below.
    if (receiver == "http" && (name == "NewRequest" || name == "NewRequestWithContext")) {
        new_request_rule(*arguments, call, caller, file, state);
        return;
    }
    const auto method = go_client_method(name);
    if (!method) return;
    // A method name alone is not enough: cache.Get(...) is taken only if
    // is_go_http_client_receiver accepts cache.
    if (receiver != "http" && !is_go_http_client_receiver(receiver)) return;
    const auto url = go_first_argument_literal(call, source);
    if (!url) return;
    add_go_endpoint(*method, *url, call, caller, file, state);
}

std::vector<std::string_view> sql_table_names(std::string_view body, std::size_t quote_close) {
    std::vector<std::string_view> names;
    // Read with the blanks the literal writes as escapes as white space; the
    // names are kept as the same bytes of the body.
    const std::string spaced = escaped_blanks_as_spaces(body);
    // Offsets found in this copy index body directly at the push below.
    const std::string_view literal = spaced;
    NameClosers closers = name_closers(literal);
    const CommonTables common = common_tables(common_table_scopes(literal));
    const SqlLayout layout = sql_layout(literal, false, quote_close);
    for (const TableKeyword& table : sql_table_keywords()) {
        // One search per keyword that resumes where it stopped: a literal of
        // very many keywords is read once per keyword, not once per place.
        PatternSearch search = pattern_search(literal, table.keyword, /*any_case=*/true);
        // find_next resumes from pos + 1, so overlapping and repeated keywords are each seen once.
        for (std::size_t pos = find_next(search, 0); pos != std::string_view::npos; pos = find_next(search, pos + 1)) {
            const std::size_t after = pos + table.keyword.size();
            const auto next = byte_at(literal, after);
            // The keyword must stand as its own word and be followed by a space byte, so FROM( or
            // xFROM are not taken.
            if (!is_word_start(literal, pos) || !next || !is_space_byte(*next)) continue;
            if (!keyword_may_name_table(layout, pos)) continue;
            const auto name = table_name_after(literal, after, layout);
            if (!name) continue;
            // The words after the name must read as the rest of a statement,
            // and a name the statement's WITH clause defines is no table.
            const std::size_t name_at = static_cast<std::size_t>(name->data() - literal.data());
            const std::size_t name_end = name_at + name->size();
            if (!fits_table_reference(literal, name_end, table, closers, layout)) continue;
            const auto key = common_table_key(literal, name_at, *name, name_end);
            // A name is kept when it has no common-table key, or when no WITH clause in scope at
            // that place defines it.
            if (!key || !common_table_in_scope(common, *key, name_at)) {
                names.push_back(body.substr(name_at, name->size()));
            }
        }
    }
    return names;
}

void go_sql_entities(TSNode call, NodeId caller, const GoFile& file, GoState& state) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return;
    for (const TSNode argument : named_children(*arguments)) {
        const auto literal = go_string_literal(argument, file.input.source);
        // Each string argument is checked on its own, so one call can name tables in several
        // literals.
        if (!literal || !is_sql_text(*literal)) continue;
        const SqlStatementText statement = sql_from_statement(*literal);
        for (const std::string_view table : sql_table_names(statement.text, statement.quote_close)) {
            // The qname is the fixed prefix plus the bare table name, so the same table read by
            // different callers gives the same qname.
            const std::string qname = "data_entity:sql:" + std::string(table);
            const NodeId entity = code_node_id(file.input.repo, node_kind::DATA_ENTITY, qname);
            // A caller reaching a table again adds nothing. Each new caller pushes the entity node
            // and nav entry again along with its edge.
            if (!state.data_access.emplace(caller, entity).second) continue;
            state.parse.nodes.push_back(Node{entity, file.input.repo, Confidence::Medium, {}});
            add_node(state.parse.nav, entity, table, qname, node_kind::DATA_ENTITY, std::nullopt);
            state.parse.edges.push_back(Edge{caller, entity, edge_category::ACCESSES_DATA, Confidence::Medium});
        }
    }
}

}  // namespace tarnwick
