#include "extractors/data_entities.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

struct DataSourceRow {
    std::string_view pattern;
    NodeKind kind;
    std::string_view service;
};

constexpr std::array<DataSourceRow, 37> data_source_rows{{
    {"pg.", node_kind::DATABASE, "postgres"},
    {"psycopg", node_kind::DATABASE, "postgres"},
    {"mysql.", node_kind::DATABASE, "mysql"},
    {"sqlite", node_kind::DATABASE, "sqlite"},
    {"MongoClient", node_kind::DATABASE, "mongodb"},
    {"mongoose.", node_kind::DATABASE, "mongodb"},
    {"Prisma", node_kind::DATABASE, "prisma"},
    {"TypeORM", node_kind::DATABASE, "typeorm"},
    {"Sequelize", node_kind::DATABASE, "sequelize"},
    {"sqlalchemy", node_kind::DATABASE, "sqlalchemy"},
    {"diesel::", node_kind::DATABASE, "diesel"},
    {"sqlx::", node_kind::DATABASE, "sqlx"},
    {"ActiveRecord", node_kind::DATABASE, "activerecord"},
    {"Ecto.Repo", node_kind::DATABASE, "ecto"},
    {"gorm.", node_kind::DATABASE, "gorm"},
    {"database/sql", node_kind::DATABASE, "database_sql"},
    {"Redis", node_kind::CACHE, "redis"},
    {"redis.", node_kind::CACHE, "redis"},
    {"Memcached", node_kind::CACHE, "memcached"},
    {"memcache", node_kind::CACHE, "memcached"},
    {"S3Client", node_kind::BLOB_STORE, "s3"},
    {"boto3.client('s3')", node_kind::BLOB_STORE, "s3"},
    {"BlobServiceClient", node_kind::BLOB_STORE, "azure_blob"},
    {"google-cloud-storage", node_kind::BLOB_STORE, "gcs"},
    {"@google-cloud/storage", node_kind::BLOB_STORE, "gcs"},
    {"Elasticsearch", node_kind::SEARCH_INDEX, "elasticsearch"},
    {"OpenSearch", node_kind::SEARCH_INDEX, "opensearch"},
    {"Algolia", node_kind::SEARCH_INDEX, "algolia"},
    {"Meilisearch", node_kind::SEARCH_INDEX, "meilisearch"},
    {"Typesense", node_kind::SEARCH_INDEX, "typesense"},
    {"SendGrid", node_kind::EMAIL_SERVICE, "sendgrid"},
    {"Mailgun", node_kind::EMAIL_SERVICE, "mailgun"},
    {"nodemailer", node_kind::EMAIL_SERVICE, "nodemailer"},
    {"smtplib", node_kind::EMAIL_SERVICE, "smtp"},
    {"@aws-sdk/client-ses", node_kind::EMAIL_SERVICE, "ses"},
    {"postmark", node_kind::EMAIL_SERVICE, "postmark"},
    {"Resend", node_kind::EMAIL_SERVICE, "resend"},
}};

constexpr std::array<std::string_view, 7> sql_statement_starts{
    "select ", "insert into", "delete from", "create table", "alter table", "truncate table", "merge into"};

// With " set " somewhere after, an UPDATE statement.
constexpr std::string_view update_start = "update ";
constexpr std::string_view update_set = " set ";

// The Cypher clauses whose (n:Label) patterns name graph entities.
constexpr std::array<std::string_view, 3> graph_clauses{"MATCH", "MERGE", "CREATE"};

// The bytes that may follow a keyword of a statement.
constexpr std::string_view keyword_followers = " \t\n";

// Class attributes that name an ORM model's table.
constexpr std::array<std::string_view, 2> orm_markers{"__tablename__", "db_table"};

// Document-store calls and keys followed by a collection or table name.
constexpr std::array<std::string_view, 2> model_calls{"mongoose.model(", "models.model("};
constexpr std::array<std::string_view, 3> table_name_keys{"TableName:", "TableName =", "TableName="};
constexpr std::string_view dynamodb_table_call = "dynamodb.Table(";
constexpr std::string_view collection_call = ".collection(";
constexpr std::string_view settings_class = "class Settings:";

constexpr std::array<std::string_view, 9> sql_words{"OR",    "IF",    "AND",    "NULL",  "TRUE",
                                                    "WHERE", "FALSE", "SELECT", "EXISTS"};

// Words of SQL itself, which never name a table of a statement.
constexpr std::array<std::string_view, 58> sql_keywords{
    "ALL",    "AND",       "AS",      "ASC",     "BETWEEN", "BY",       "CALL",    "CASE",    "CROSS",  "DEFAULT",
    "DELETE", "DESC",      "DISTINCT", "DROP",   "ELSE",    "END",      "EXCEPT",  "EXISTS",  "FALSE",  "FETCH",
    "FOR",    "FROM",      "FULL",    "GROUP",   "HAVING",  "IF",       "IN",      "INNER",   "INSERT", "INTERSECT",
    "INTO",   "IS",        "JOIN",    "LATERAL", "LEFT",    "LIKE",     "LIMIT",   "NATURAL", "NOT",    "NULL",
    "OFFSET", "ON",        "OR",      "ORDER",   "OUTER",   "RETURNING", "RIGHT",  "SELECT",  "SET",    "TABLE",
    "THEN",   "TRUE",      "UNION",   "UPDATE",  "USING",   "VALUES",   "WHEN",    "WHERE"};

bool is_sql_keyword(std::string_view name) {
    const std::string upper = ascii_upper(name);
    return std::find(sql_keywords.begin(), sql_keywords.end(), upper) != sql_keywords.end();
}

constexpr std::array<std::string_view, 24> entity_stop_words{
    "it",    "this",  "that",  "them",  "self",   "here",   "what",     "null",     "these",
    "those", "there", "where", "above", "below",  "which",  "async",    "await",    "within",
    "return", "import", "export", "callback", "provided", "undefined"};

constexpr std::size_t window_bytes = 256;
constexpr std::size_t max_document_name_bytes = 127;

bool is_store_name_length(std::string_view content) {
    return !content.empty() && content.size() <= max_document_name_bytes;
}

// Whether the text gives SQL statements a chance: the lower-cased text holds
// a statement start, or both "update " and " set ".
bool passes_sql_gate(std::string_view text) {
    static const PatternSet starts = make_any_case_pattern_set(sql_statement_starts);
    if (any_occurs(starts, text)) return true;
    return find_ignoring_ascii_case(text, update_start, 0) != npos && find_ignoring_ascii_case(text, update_set, 0) != npos;
}

// Calls visit(end) for every match of the keyword in any letter case at or
// after `from`, at a boundary and followed by a space, a tab or a line feed;
// end is the byte after the keyword. The search resumes one byte after that.
template <class Visit>
void for_each_keyword(std::string_view text, std::string_view keyword, Visit&& visit, std::size_t from = 0) {
    while (true) {
        const std::size_t at = find_ignoring_ascii_case(text, keyword, from);
        if (at == npos) return;
        const std::size_t end = at + keyword.size();
        const auto next = byte_at(text, end);
        if (!is_word_start(text, at) || !next || keyword_followers.find(*next) == npos) {
            from = at + 1;
            continue;
        }
        visit(at, end);
        from = end + 1;
    }
}

// Trimming of names that may share a long tail: many SQL names or ORM
// literals running to the same closing byte or to the end of the text trim
// that tail once.
struct TailTrims {
    std::string_view text;
    std::unordered_map<std::size_t, std::size_t> trimmed_end_of;
};

std::string_view trimmed_name(TailTrims& trims, std::string_view name) {
    const std::string_view head = trim_whitespace_start(name);
    const std::size_t start = static_cast<std::size_t>(head.data() - trims.text.data());
    const std::size_t end = start + head.size();
    auto found = trims.trimmed_end_of.find(end);
    if (found == trims.trimmed_end_of.end()) {
        found = trims.trimmed_end_of.emplace(end, skip_white_space_back(trims.text, end)).first;
    }
    const std::size_t trimmed_end = found->second;
    if (trimmed_end <= start) return {};
    return trims.text.substr(start, trimmed_end - start);
}

void emit_all(OutputBuilder& builder, EntityStore store, const std::vector<std::string_view>& names) {
    for (const std::string_view name : names) emit_data_entity(builder, store, name);
}

// The name written after an SQL keyword and its white space: quoted, in
// square brackets, or a run of identifier bytes and dots.
std::string_view sql_name_at(std::string_view text, std::size_t pos, ForwardSearch& double_quotes,
                             ForwardSearch& backticks, ForwardSearch& brackets) {
    const auto first = byte_at(text, pos);
    if (!first) return {};
    ForwardSearch* closer = *first == '"' ? &double_quotes : *first == '`' ? &backticks
                              : *first == '[' ? &brackets : nullptr;
    if (!closer) return identifier_run(text, pos, ".");
    const std::size_t close = find_forward(*closer, pos + 1);
    return text.substr(pos + 1, (close == npos ? text.size() : close) - pos - 1);
}

// Clause keywords a piece of a statement split over several literals begins
// with (`"SELECT * " + "FROM owners"`).
constexpr std::array<std::string_view, 13> sql_clause_starts{
    "FROM", "JOIN", "INNER", "LEFT", "RIGHT", "CROSS", "WHERE", "INTO", "SET", "VALUES", "ORDER", "GROUP", "UNION"};

// Whether a literal holds SQL text: a statement of its own (the SQL gate), or
// a piece of one that begins with a clause keyword. Prose such as a
// docstring or a log message is no SQL even in a file that holds some.
bool is_sql_literal(std::string_view literal) {
    const std::string_view head = literal.substr(skip_white_space(literal, 0));
    for (const std::string_view clause : sql_clause_starts) {
        if (head.size() > clause.size() && ascii_equal_ignoring_case(head.substr(0, clause.size()), clause) &&
            find_white_space(head, clause.size()) == clause.size()) {
            return true;
        }
    }
    return passes_sql_gate(literal);
}

// The table names of SQL statements in the SQL literals' text: the name after
// each FROM, JOIN, INTO and UPDATE (keyword by keyword, literals in order),
// never an SQL keyword.
std::vector<std::string_view> sql_statement_names(const std::vector<std::string_view>& literals, TailTrims& trims) {
    std::vector<std::string_view> names;
    for (const std::string_view keyword : {"FROM", "JOIN", "INTO", "UPDATE"}) {
        for (const std::string_view literal : literals) {
            ForwardSearch double_quotes = forward_byte_search(literal, "\"");
            ForwardSearch backticks = forward_byte_search(literal, "`");
            ForwardSearch brackets = forward_byte_search(literal, "]");
            for_each_keyword(literal, keyword, [&](std::size_t, std::size_t end) {
                const std::size_t start = skip_bytes(literal, end, " \t\n");
                const std::string_view raw = sql_name_at(literal, start, double_quotes, backticks, brackets);
                if (raw.empty()) return;
                const auto name = normalize_entity_name(trimmed_name(trims, raw));
                if (name && !is_sql_keyword(*name)) names.push_back(*name);
            });
        }
    }
    return names;
}

// The words every scan of the text starts from, found together in one pass
// with ASCII case folded: the SQL gate's words, the graph clauses, and the
// ORM and document-store markers. A marker is matched by case there, so one
// found in another case only means its own scan runs (and finds nothing);
// one not found at all cannot occur, and its scan is skipped.
struct WordsFound {
    const std::vector<std::string_view>* words = nullptr;
    std::vector<std::size_t> firsts;
};

constexpr std::size_t graph_clause_word = sql_statement_starts.size() + 2;
constexpr std::size_t first_marker_word = graph_clause_word + graph_clauses.size();

WordsFound words_found(std::string_view text) {
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> list(sql_statement_starts.begin(), sql_statement_starts.end());
        list.insert(list.end(), {update_start, update_set});
        list.insert(list.end(), graph_clauses.begin(), graph_clauses.end());
        const std::vector<std::string_view> markers = data_entity_triggers();
        list.insert(list.end(), markers.begin(), markers.end());
        return list;
    }();
    static const PatternSet set = make_any_case_pattern_set(words);
    return WordsFound{&words, first_occurrences(set, text)};
}

bool passes_sql_gate(const WordsFound& found) {
    const std::size_t starts = sql_statement_starts.size();
    for (std::size_t word = 0; word < starts; ++word) {
        if (occurs(found.firsts, word)) return true;
    }
    return occurs(found.firsts, starts) && occurs(found.firsts, starts + 1);
}

bool is_present(const WordsFound& found, std::string_view marker) {
    const auto begin = found.words->begin() + static_cast<std::ptrdiff_t>(first_marker_word);
    const auto at = std::find(begin, found.words->end(), marker);
    return at == found.words->end() || found.firsts[static_cast<std::size_t>(at - found.words->begin())] != npos;
}

std::vector<std::string_view> orm_table_names(std::string_view text, const WordsFound& present, TailTrims& trims) {
    std::vector<std::string_view> names;
    for (const std::string_view marker : orm_markers) {
        if (!is_present(present, marker)) continue;
        ForwardSearch equals = forward_byte_search(text, "=");
        QuoteReader literals = quote_reader(text);
        std::optional<std::size_t> last_open;
        std::optional<std::string_view> last_name;
        for_each_occurrence(text, marker, [&](std::size_t at) {
            const std::size_t end = at + marker.size();
            const std::size_t sign = find_forward(equals, end);
            if (sign == npos) return end;
            const auto literal = literal_from(literals, sign + 1);
            if (!literal) return end;
            // Markers far apart can reach the same literal: clean it once.
            if (last_open != literal->open) {
                last_open = literal->open;
                last_name = normalize_entity_name(trimmed_name(trims, literal->body));
            }
            if (last_name) names.push_back(*last_name);
            return end;
        });
    }
    return names;
}

// Literals of 1 to 127 bytes found from the end of each occurrence of the
// patterns that `keep` accepts.
template <class Keep>
void collect_literals_after(std::string_view text, const WordsFound& present, std::string_view pattern,
                            Keep&& keep, std::vector<std::string_view>& names) {
    if (!is_present(present, pattern)) return;
    QuoteReader literals = quote_reader(text);
    for_each_occurrence(text, pattern, [&](std::size_t at) {
        const std::size_t end = at + pattern.size();
        if (!keep(at)) return end;
        const auto literal = literal_from(literals, end);
        if (literal && is_store_name_length(literal->body)) names.push_back(literal->body);
        return end;
    });
}

// The name = '...' of a class Settings: block (a Beanie document), read
// within the window that follows the class line.
std::optional<std::string_view> settings_name(std::string_view window) {
    std::size_t at = 0;
    while ((at = find_from(window, "name", at)) != npos) {
        const auto after = byte_at(window, at + 4);
        if (is_word_start(window, at) && !(after && is_identifier_byte(*after))) break;
        ++at;
    }
    if (at == npos) return std::nullopt;
    const std::size_t sign = find_from(window, "=", at + 4);
    if (sign == npos) return std::nullopt;
    const auto content = first_quoted_literal_content(window.substr(sign + 1));
    if (!content || !is_store_name_length(*content)) return std::nullopt;
    return content;
}

void emit_document_store_names(OutputBuilder& builder, std::string_view text, const WordsFound& present) {
    const auto anywhere = [](std::size_t) { return true; };
    std::vector<std::string_view> names;
    for (const std::string_view pattern : model_calls) {
        collect_literals_after(text, present, pattern, anywhere, names);
    }
    emit_all(builder, EntityStore::Nosql, names);

    names.clear();
    const auto not_glued = [&](std::size_t at) { return is_word_start(text, at, "$"); };
    for (const std::string_view pattern : table_name_keys) {
        collect_literals_after(text, present, pattern, not_glued, names);
    }
    collect_literals_after(text, present, dynamodb_table_call, anywhere, names);
    emit_all(builder, EntityStore::Nosql, names);

    names.clear();
    const auto on_a_value = [&](std::size_t at) {
        const auto before = byte_before(text, at);
        return before && (*before == ']' || *before == ')' || is_identifier_byte(*before));
    };
    collect_literals_after(text, present, collection_call, on_a_value, names);
    emit_all(builder, EntityStore::Nosql, names);

    names.clear();
    if (!is_present(present, settings_class)) return;
    for_each_occurrence(text, settings_class, [&](std::size_t at) {
        const std::size_t end = at + settings_class.size();
        if (const auto name = settings_name(text_after(text, end, window_bytes))) names.push_back(*name);
        return end;
    });
    emit_all(builder, EntityStore::Nosql, names);
}

// Node labels of the (n:Label) patterns in the window.
void collect_graph_labels(std::string_view window, std::vector<std::string_view>& labels) {
    bool in_node = false;
    std::size_t pos = 0;
    while (pos < window.size()) {
        const char c = window[pos];
        if (!in_node) {
            in_node = c == '(';
            ++pos;
        } else if (c == ')') {
            in_node = false;
            ++pos;
        } else if (c == ':') {
            const std::string_view label = identifier_run(window, pos + 1);
            if (is_store_name_length(label)) labels.push_back(label);
            pos += 1 + label.size();
        } else {
            ++pos;
        }
    }
}

}  // namespace

std::string_view entity_store_text(EntityStore store) {
    switch (store) {
        case EntityStore::Sql: return "sql";
        case EntityStore::Nosql: return "nosql";
        case EntityStore::Graph: return "graph";
    }
    return "sql";
}

std::optional<std::string_view> normalize_entity_name(std::string_view candidate) {
    const std::string_view trimmed = trim_whitespace(candidate);
    if (trimmed.empty() || trimmed.size() > 128) return std::nullopt;
    const std::size_t dot = trimmed.rfind('.');
    const std::string_view part = dot == npos ? trimmed : trimmed.substr(dot + 1);
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
        if (!is_identifier_byte(c)) return std::nullopt;
    }
    const std::string upper = ascii_upper(part);
    for (const std::string_view word : sql_words) {
        if (upper == word) return std::nullopt;
    }
    return part;
}

std::optional<std::string_view> first_quoted_literal_content(std::string_view text) {
    const auto literal = first_quoted_literal_from(text, 0, Quotes::DoubleSingleBacktick, Escapes::BackslashSkips);
    if (!literal) return std::nullopt;
    return literal->body;
}

void emit_data_entity(OutputBuilder& context, EntityStore store, std::string_view name) {
    const std::string_view trimmed = trim_whitespace(name);
    if (trimmed.empty()) return;
    bool all_digits = true;
    for (const char c : trimmed) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return;
    const std::string lower = ascii_lower(trimmed);
    for (const std::string_view word : entity_stop_words) {
        if (lower == word) return;
    }
    std::string prefix = "data_entity:";
    prefix.append(entity_store_text(store)).push_back(':');
    const std::string key = prefix + std::string(name);
    if (const auto id = add_finding(context, key, node_kind::DATA_ENTITY, prefix, name)) {
        push_module_edge(context, *id, edge_category::ACCESSES_DATA);
    }
}

ExtractorOutput extract_data_sources(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet patterns = make_table_pattern_set(data_source_rows);
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const auto firsts = first_occurrences(patterns, text);
    for (std::size_t row = 0; row < data_source_rows.size(); ++row) {
        if (!occurs(firsts, row)) continue;
        const DataSourceRow& source = data_source_rows[row];
        if (const auto id = add_finding(builder, source.service, source.kind, "data_source:", source.service)) {
            push_module_edge(builder, *id, edge_category::ACCESSES_DATA);
        }
    }
    return finish_output(std::move(builder));
}

ExtractorOutput extract_data_entities(std::string_view text, std::string_view language, NodeId module_id,
                                      RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    TailTrims trims{text, {}};
    const WordsFound found = words_found(text);
    std::vector<std::string_view> literals;
    if (passes_sql_gate(found)) {
        literals = string_literal_bodies(text, literal_syntax_of(language), is_sql_literal);
    }
    emit_all(builder, EntityStore::Sql, sql_statement_names(literals, trims));
    emit_all(builder, EntityStore::Sql, orm_table_names(text, found, trims));
    emit_document_store_names(builder, text, found);

    std::vector<std::string_view> labels;
    for (std::size_t clause = 0; clause < graph_clauses.size(); ++clause) {
        const std::size_t first = found.firsts[graph_clause_word + clause];
        if (first == npos) continue;
        for_each_keyword(
            text, graph_clauses[clause],
            [&](std::size_t at, std::size_t) { collect_graph_labels(text_after(text, at, window_bytes), labels); },
            first);
    }
    emit_all(builder, EntityStore::Graph, labels);
    return finish_output(std::move(builder));
}

std::vector<std::string_view> data_source_triggers() { return table_patterns(data_source_rows); }

std::vector<std::string_view> data_entity_triggers() {
    std::vector<std::string_view> words(orm_markers.begin(), orm_markers.end());
    words.insert(words.end(), model_calls.begin(), model_calls.end());
    words.insert(words.end(), table_name_keys.begin(), table_name_keys.end());
    words.insert(words.end(), {dynamodb_table_call, collection_call, settings_class});
    return words;
}

std::vector<std::string_view> data_entity_any_case_triggers() {
    // A clause counts only with one of its followers after it.
    static const std::vector<std::string> clauses = [] {
        std::vector<std::string> words;
        for (const std::string_view clause : graph_clauses) {
            for (const char follower : keyword_followers) words.push_back(std::string(clause) + follower);
        }
        return words;
    }();
    std::vector<std::string_view> words(sql_statement_starts.begin(), sql_statement_starts.end());
    words.push_back(update_start);
    words.insert(words.end(), clauses.begin(), clauses.end());
    return words;
}

}  // namespace tarnwick
