#include "extractors/data_entities.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extractors/code_text.h"
#include "text/literal_layout.h"
#include "text/sql_statement.h"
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

// Whether the source word found at `at` stands as a word of its own. A
// capitalised word does not run on in lower case ("Redistribution" holds no
// Redis, "Prismatic" no Prisma) but may stand inside a camel-case name
// ("createRedisClient", "CRTS3Client"). A short word must not be glued to
// the letters before it either: it ends many other words ("jpg.", "npg."),
// where a library's longer name keeps the prefixes and suffixes of its
// relatives ("pymysql.", "memcached", "postmarkapp"). A word ending in a dot
// is a member access only with a name after the dot ("pg.connect", not
// "pg. 17").
bool stands_as_word(std::string_view text, std::size_t at, std::string_view word) {
    constexpr std::size_t short_word_bytes = 3;
    const auto before = byte_before(text, at);
    if (word.size() <= short_word_bytes && before && is_ascii_alnum(*before)) return false;
    const auto after = byte_at(text, at + word.size());
    if (word.back() == '.') return after && (is_ascii_letter(*after) || *after == '_' || *after == '$');
    return !(is_ascii_upper(word.front()) && is_ascii_lower(word.back()) && after && is_ascii_lower(*after));
}

// The words that give a file's literals a chance of being SQL: a
// statement's start, or the keyword of a JOIN clause that a literal may
// begin with (`joins("INNER JOIN authors ON authors.id = posts.author_id")`).
constexpr std::array<std::string_view, 8> sql_statement_starts{
    "select ", "insert into", "delete from", "create table", "alter table", "truncate table", "merge into", "join "};

// With " set " somewhere after, an UPDATE statement.
constexpr std::string_view update_start = "update ";
constexpr std::string_view update_set = " set ";

// A string literal holding one of these (in upper case, as graph queries
// are written, and as a word of its own) is a graph query; the labels of
// its node patterns name graph entities. Code that matches or creates
// something ("match self {", "create table(:users)") is no query.
constexpr std::array<std::string_view, 6> graph_query_openings{"MATCH (", "MATCH(",  "MERGE (",
                                                               "MERGE(",  "CREATE (", "CREATE("};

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

constexpr std::array<std::string_view, 24> entity_stop_words{
    "it",    "this",  "that",  "them",  "self",   "here",   "what",     "null",     "these",
    "those", "there", "where", "above", "below",  "which",  "async",    "await",    "within",
    "return", "import", "export", "callback", "provided", "undefined"};

constexpr std::size_t window_bytes = 256;
constexpr std::size_t max_document_name_bytes = 127;

bool is_store_name_length(std::string_view content) {
    return !content.empty() && content.size() <= max_document_name_bytes;
}

// Calls visit(at, end) for every match of the keyword in any letter case,
// at a boundary and followed by a space, a tab or a line feed; end is the
// byte after the keyword. The search resumes one byte after that.
template <class Visit>
void for_each_keyword(std::string_view text, std::string_view keyword, Visit&& visit) {
    PatternSearch search = pattern_search(text, keyword, /*any_case=*/true);
    std::size_t from = 0;
    while (true) {
        const std::size_t at = find_next(search, from);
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

// Clause keywords a piece of a statement split over several literals begins
// with (`"SELECT * " + "FROM owners"`).
constexpr std::array<std::string_view, 13> sql_clause_starts{
    "FROM", "JOIN", "INNER", "LEFT", "RIGHT", "CROSS", "WHERE", "INTO", "SET", "VALUES", "ORDER", "GROUP", "UNION"};

// Whether a literal begins, after white space, with a clause keyword and
// the white space after it: the next piece of a statement split over
// several literals.
bool begins_with_clause(std::string_view literal) {
    const std::string_view head = literal.substr(skip_white_space(literal, 0));
    for (const std::string_view clause : sql_clause_starts) {
        if (head.size() > clause.size() && ascii_equal_ignoring_case(head.substr(0, clause.size()), clause) &&
            find_white_space(head, clause.size()) == clause.size()) {
            return true;
        }
    }
    return false;
}

// Longer code between two literals ends the text they may build together.
constexpr std::size_t max_join_gap_bytes = 256;

// Whether two literals may be pieces of one text: the code between them is
// short, opens or closes no block, and either ends no statement (no ";" or
// "=") or appends to the text (`sql += " FROM owners"`, PHP's `.=`), as in
// `"SELECT * " + "FROM owners"`, `"SELECT " + cols + " FROM owners"` or
// adjacent literals that C and Python join.
bool joins_literals(std::string_view gap) {
    if (gap.size() > max_join_gap_bytes || gap.find_first_of("{}") != npos) return false;
    return gap.find_first_of(";=") == npos || gap.find("+=") != npos || gap.find(".=") != npos;
}

// The operators that join two literals into one text, written before or
// after the code between them: `"SELECT * " + "FROM owners"`, PHP's `' . '`,
// Ruby's `sql << " FROM x"`, Elixir's `<>`, a line continuation, and the
// appends `q += "..."` and `$q .= '...'`.
constexpr std::array<std::string_view, 5> concatenation_openers{"+", ".", "<<", "<>", "\\"};
constexpr std::array<std::string_view, 6> concatenation_closers{"+", ".", "+=", ".=", "<<", "<>"};

// Whether a comma in the code between two literals stands between them as
// items of one list: arguments of a call, items of a list, tuple, dict or
// array (`f("SELECT *", " FROM owners")`, `"a" + x, "b"`). A comma inside
// brackets that close again before the second literal does not
// (`"SELECT " + f(a, b) + " FROM t"`, `' . implode(', ', $cols) . '`).
bool separates_items(std::string_view gap) {
    constexpr long none = std::numeric_limits<long>::max();
    long depth = 0;
    long lowest_comma = none;  // the lowest depth of a comma still standing
    for (const char c : gap) {
        if (c == ',') {
            lowest_comma = std::min(lowest_comma, depth);
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // The commas inside the bracket that closes are its own items.
            if (lowest_comma >= depth) lowest_comma = none;
            --depth;
        }
    }
    return lowest_comma != none;
}

// Whether the code between two joined literals concatenates them: nothing
// but white space (adjacent literals, which C, Python and Ruby join), or a
// concatenation operator at either end (`" + cols + "`), and no comma that
// makes them items of a list. Arguments of a call, list items and
// consecutive statements (`)\nprint(`, `\ndef b():\n    return `) are no
// concatenation.
bool concatenates(std::string_view gap) {
    const std::string_view code = trim_whitespace(gap);
    if (code.empty()) return true;
    if (separates_items(code)) return false;
    const auto opens = [&](std::string_view op) { return code.starts_with(op); };
    const auto closes = [&](std::string_view op) { return code.ends_with(op); };
    return std::ranges::any_of(concatenation_openers, opens) || std::ranges::any_of(concatenation_closers, closes);
}

// Whether a literal is SQL by itself although no statement's keyword begins
// it: a JOIN clause, a parenthesised statement, or a batch with a statement
// after a ";".
bool is_sql_fragment(std::string_view literal) {
    return begins_with_join_clause(literal) || holds_sub_select(literal) || holds_statement_after_semicolon(literal);
}

// Whether a piece reads as English sentences: a full stop, white space and a
// capital letter ("... from the container. The subscription of a "). A
// statement never does (a qualified name has no space after its dot), so the
// pieces concatenated to such a text are prose too.
bool holds_sentence_break(std::string_view piece) {
    for (std::size_t dot = piece.find('.'); dot != npos; dot = piece.find('.', dot + 1)) {
        const std::size_t next = skip_white_space(piece, dot + 1);
        if (next > dot + 1 && next < piece.size() && is_ascii_upper(piece[next])) return true;
    }
    return false;
}

// A literal read as SQL text, and whether it goes on with the statement of
// the SQL literal before it (concatenated to it).
struct SqlPiece {
    std::string_view body;
    bool continues = false;
    std::size_t at = 0;  // where its literal begins in the file
    // The quote that closes the statement the body shows in quotes
    // (sql_from_statement's); npos when none.
    std::size_t quote_close = npos;
};

// The bodies of the literals that are SQL text: a literal that is a
// statement or, unless it documents the code, a fragment of one that names
// tables by itself (is_sql_fragment), and a statement split over several
// literals concatenated by an operator or adjacency: its first piece begins
// with the statement's keyword, each piece concatenated to the piece before
// goes on with it (one that begins with a clause keyword, "FROM owners",
// "WHERE ...", always; any other only while the statement read so far holds
// no sentence break), and the part the statement requires may stand in any
// piece of that chain. Items of a list, arguments of a call and literals of
// different statements are separate texts. Prose such as a docstring, a log
// or an error message is no SQL, even when it holds "from" or "update".
std::vector<SqlPiece> sql_literal_bodies(std::string_view text, std::string_view language) {
    const std::vector<StringLiteral> literals = string_literals(text, literal_syntax_of(language));
    const auto body = [&](std::size_t k) { return literals[k].body; };
    const auto gap = [&](std::size_t k) {
        return text.substr(literals[k - 1].span.end, literals[k].span.begin - literals[k - 1].span.end);
    };
    std::vector<SqlPiece> bodies;
    std::size_t first = 0;
    while (first < literals.size()) {
        // One run of joined literals: [first, last).
        std::size_t last = first + 1;
        while (last < literals.size() && joins_literals(gap(last))) ++last;
        const std::size_t count = last - first;
        std::vector<std::optional<SqlStatementForm>> heads(count);
        std::vector<std::size_t> after_keyword(count, 0);
        std::vector<bool> clauses(count, false);
        std::vector<bool> concatenated(count, false);  // to the piece before
        std::vector<std::string_view> needed;  // the required words of the run's statements
        for (std::size_t k = 0; k < count; ++k) {
            heads[k] = sql_statement_form_in(body(first + k), &after_keyword[k]);
            clauses[k] = !heads[k] && begins_with_clause(body(first + k));
            concatenated[k] = k > 0 && concatenates(gap(first + k));
            if (heads[k] && std::find(needed.begin(), needed.end(), heads[k]->required) == needed.end()) {
                needed.push_back(heads[k]->required);
            }
        }
        // Per required word, whether a piece of the unbroken chain of pieces
        // concatenated after a head holds it (so prose far along a long run
        // of joined literals completes no statement). Each piece is read once
        // per word, from the end back.
        std::vector<std::vector<bool>> chain_holds(needed.size(), std::vector<bool>(count + 1, false));
        for (std::size_t w = 0; w < needed.size(); ++w) {
            for (std::size_t k = count; k-- > 0;) {
                chain_holds[w][k] =
                    concatenated[k] && (chain_holds[w][k + 1] || holds_required_part(body(first + k), needed[w]));
            }
        }
        bool in_statement = false;
        bool reads_as_prose = false;  // the statement read so far holds a sentence break
        for (std::size_t k = 0; k < count; ++k) {
            const std::string_view piece = body(first + k);
            const bool goes_on = in_statement && concatenated[k] && (clauses[k] || !reads_as_prose);
            bool starts = false;
            if (heads[k]) {
                const auto w = static_cast<std::size_t>(
                    std::find(needed.begin(), needed.end(), heads[k]->required) - needed.begin());
                starts = holds_statement_part(piece, *heads[k], after_keyword[k]) || chain_holds[w][k + 1];
            }
            if (!starts && !goes_on) {
                starts = is_sql_fragment(piece) && !is_documentation_literal(text, language, literals[first + k].span);
            }
            if (starts || goes_on) {
                const SqlStatementText statement = heads[k] ? sql_from_statement(piece) : SqlStatementText{piece};
                bodies.push_back(SqlPiece{statement.text, in_statement && concatenated[k],
                                          literals[first + k].span.begin, statement.quote_close});
                reads_as_prose = (goes_on && !starts && reads_as_prose) || holds_sentence_break(piece);
                in_statement = true;
            } else if (heads[k]) {
                in_statement = false;
            }
        }
        first = last;
    }
    return bodies;
}

// The calls of ActiveRecord's query interface whose keys name common tables.
constexpr std::array<std::string_view, 2> common_table_calls{"with", "with_recursive"};

// Whether the "(" at `open` opens the arguments of a `.with(` or
// `.with_recursive(` call.
bool opens_common_table_call(std::string_view text, std::size_t open) {
    const std::string_view name = identifier_run_back(text, open);
    return is_one_of(name, common_table_calls) && byte_before(text, open - name.size()) == '.';
}

// The key of a hash item at pos (white space skipped): `recent: ...`,
// `:recent => ...`, `"recent" => ...` or `"recent": ...`; none for any other
// item. `literals` are the file's literal spans.
std::optional<std::string_view> hash_key_at(std::string_view text, std::size_t pos,
                                            const std::vector<TextSpan>& literals) {
    pos = skip_white_space(text, pos);
    const auto first = byte_at(text, pos);
    if (!first) return std::nullopt;
    const auto arrow_at = [&](std::size_t at) { return starts_at(text, skip_bytes(text, at, " \t"), "=>"); };
    if (*first == '"' || *first == '\'') {
        const auto literal = std::lower_bound(literals.begin(), literals.end(), pos,
                                              [](const TextSpan& span, std::size_t at) { return span.begin < at; });
        if (literal == literals.end() || literal->begin != pos || literal->end < pos + 2) return std::nullopt;
        const std::size_t end = literal->end;
        if (text[end - 1] != *first) return std::nullopt;
        const bool colon = byte_at(text, end) == ':' && byte_at(text, end + 1) != ':';
        if (!colon && !arrow_at(end)) return std::nullopt;
        return text.substr(pos + 1, end - pos - 2);
    }
    if (*first == ':') {
        const std::string_view symbol = identifier_run(text, pos + 1);
        if (symbol.empty() || !arrow_at(pos + 1 + symbol.size())) return std::nullopt;
        return symbol;
    }
    const std::string_view name = identifier_run(text, pos);
    const std::size_t end = pos + name.size();
    if (name.empty() || byte_at(text, end) != ':' || byte_at(text, end + 1) == ':') return std::nullopt;
    return name;
}

// Whether a Ruby line opens a heredoc at pos: "<<~", "<<-", or "<<" and a
// marker (a capital, "_" or a quote); its body is the lines after the one
// that opens it. An append (`sql << "x"`, `a << b`) has white space after
// "<<".
bool opens_ruby_heredoc(std::string_view text, std::size_t pos) {
    if (!starts_at(text, pos, "<<")) return false;
    const auto next = byte_at(text, pos + 2);
    return next && (*next == '~' || *next == '-' || *next == '_' || is_ascii_upper(*next) ||
                    std::string_view("\"'`").find(*next) != npos);
}

// The common tables a Ruby file's `.with(` and `.with_recursive(` calls
// define, each for the call chain it is called in: the keys of the hash the
// call is given (`Post.with(recent: Post.where(...))`, `with_recursive(tree:
// [...])`, also in braces), read in code only, lower-cased, each in scope
// over the expression that holds the call. That expression runs, at the
// call's own bracket depth, from the last "," or ";" before it (or the
// bracket that holds it, or the end of the line before) to the next (or
// that bracket's end); at the top level and inside braces the end of a line
// ends it too, unless the chain goes on over the next line (a line ending
// in "." or "\\", the next one beginning with "." or "&.") or the line opens
// a heredoc, whose body lines belong to it. The query fragments of the
// chain name them (`.from("recent AS posts")`, `.joins("JOIN recent ON
// ...")`, also in the call's own arguments, as a recursive definition reads
// itself); a literal of another statement (an RSpec `receive(:find).with(
// users: 1)`, a later `find_by_sql`) does not.
std::vector<CommonTableScope> ruby_common_table_scopes(std::string_view text) {
    std::vector<CommonTableScope> scopes;
    if (text.find(".with(") == npos && text.find(".with_recursive(") == npos) return scopes;
    const SourceLayout layout = source_layout(text, literal_syntax_of("ruby"));
    // The comments and literals, which the walk passes over; a literal is a
    // value of the code, a comment is white space.
    struct Skipped {
        TextSpan span;
        bool literal = false;
    };
    std::vector<Skipped> skipped;
    for (const TextSpan span : layout.comments) skipped.push_back(Skipped{span, false});
    for (const TextSpan span : layout.literals) skipped.push_back(Skipped{span, true});
    std::sort(skipped.begin(), skipped.end(),
              [](const Skipped& a, const Skipped& b) { return a.span.begin < b.span.begin; });
    // One bracket depth: the expression read at it now, and the scopes of
    // the calls in it, whose end is its end.
    struct Depth {
        char open = 0;  // the bracket that opened it; none at the top level
        std::size_t expression_start = 0;
        std::vector<std::size_t> pending;  // indexes of `scopes`
        // Whether the items at this depth are a call's keys (its arguments,
        // or the braces of the hash it is given), and the depth of the
        // expression that holds that call.
        std::optional<std::size_t> keys_of;
    };
    std::vector<Depth> depths(1);
    const auto end_expression = [&](Depth& depth, std::size_t end) {
        for (const std::size_t k : depth.pending) scopes[k].to = end;
        depth.pending.clear();
        depth.expression_start = end + 1;
    };
    const auto read_key = [&](std::size_t at, std::size_t owner) {
        if (const auto key = hash_key_at(text, at, layout.literals)) {
            depths[owner].pending.push_back(scopes.size());
            scopes.push_back(CommonTableScope{ascii_lower(*key), depths[owner].expression_start, npos});
        }
    };
    // Where the code after a line's end goes on: the first byte that is
    // neither white space nor a comment, remembered across the blank lines
    // of one run.
    std::size_t code_after = 0;
    const auto next_code = [&](std::size_t pos) {
        if (pos < code_after) return code_after;
        std::size_t at = pos;
        while (at < text.size()) {
            at = skip_bytes(text, at, " \t\r\n");
            const auto comment = std::lower_bound(layout.comments.begin(), layout.comments.end(), at,
                                                  [](const TextSpan& span, std::size_t p) { return span.begin < p; });
            if (comment == layout.comments.end() || comment->begin != at) break;
            at = comment->end;
        }
        code_after = at;
        return at;
    };
    bool heredoc_on_line = false;
    std::size_t last_code = npos;  // the last byte of code before pos, white space aside
    std::size_t next_skipped = 0;
    std::size_t hash_open = npos;  // where the braces of a hash given to a call would open
    std::optional<std::size_t> hash_owner;
    for (std::size_t pos = 0; pos < text.size();) {
        while (next_skipped < skipped.size() && skipped[next_skipped].span.begin < pos) ++next_skipped;
        if (next_skipped < skipped.size() && skipped[next_skipped].span.begin == pos) {
            const Skipped& passed = skipped[next_skipped++];
            if (passed.literal && passed.span.end > passed.span.begin) last_code = passed.span.end - 1;
            pos = passed.span.end;
            continue;
        }
        const char c = text[pos];
        Depth& depth = depths.back();
        if (c == '(' || c == '[' || c == '{') {
            std::optional<std::size_t> keys_of;
            if (c == '(' && opens_common_table_call(text, pos)) {
                keys_of = depths.size() - 1;
            } else if (c == '{' && pos == hash_open) {
                keys_of = hash_owner;
            }
            depths.push_back(Depth{c, pos + 1, {}, keys_of});
            if (keys_of) read_key(pos + 1, *keys_of);
            if (c == '(' && keys_of) {
                hash_open = skip_white_space(text, pos + 1);
                hash_owner = keys_of;
            }
        } else if (c == ')' || c == ']' || c == '}') {
            if (depths.size() > 1) {
                end_expression(depths.back(), pos);
                depths.pop_back();
            }
        } else if (c == ',' || c == ';') {
            const std::optional<std::size_t> keys_of = depth.keys_of;
            end_expression(depth, pos);
            if (c == ',' && keys_of) read_key(pos + 1, *keys_of);
        } else if (c == '\n' && (depth.open == 0 || depth.open == '{')) {
            const std::size_t next = next_code(pos + 1);
            const bool goes_on = heredoc_on_line || starts_at(text, next, ".") || starts_at(text, next, "&.") ||
                                 (last_code != npos && (text[last_code] == '.' || text[last_code] == '\\'));
            if (!goes_on) end_expression(depth, pos);
            heredoc_on_line = false;
        } else if (c == '<' && opens_ruby_heredoc(text, pos)) {
            heredoc_on_line = true;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') last_code = pos;
        ++pos;
    }
    for (Depth& depth : depths) end_expression(depth, text.size());
    return scopes;
}

// The common tables a piece of SQL may refer to: those its own WITH
// clauses define, those whose statement goes on into it from the pieces
// before (up to its first ";"), and those the file's code defines for the
// call chain that holds the piece's literal (at `file_at` in the file).
struct PieceCommonTables {
    CommonTables own;
    const std::unordered_set<std::string>* carried = nullptr;
    std::size_t carried_end = 0;
    const CommonTables* file = nullptr;
    std::size_t file_at = 0;
};

// Where the statement that goes on into a piece ends: its first ";" outside
// an SQL string; npos when it goes on past the piece.
std::size_t first_statement_end(std::string_view literal) {
    const std::vector<std::size_t> ends = statement_ends(literal);
    return ends.empty() ? npos : ends.front();
}

bool names_common_table(const PieceCommonTables& tables, std::string_view literal, std::size_t at,
                        const SqlName& name) {
    const auto key = common_table_key(literal, at, name.raw, name.end);
    if (!key) return false;
    return common_table_in_scope(tables.own, *key, at) || (at < tables.carried_end && tables.carried->contains(*key)) ||
           common_table_in_scope(*tables.file, *key, tables.file_at);
}

// The table names of SQL statements in the SQL literals' text: the name after
// each FROM, JOIN, INTO and UPDATE (keyword by keyword, literals in order)
// where the words after it read as the rest of a statement, the last part
// of a qualified name (`"public"."users"` names users); never an SQL
// keyword, an English article or pronoun, a name the statement's own WITH
// clause defines, nor one of `file_tables` (common tables the file's code
// defines) in scope at the piece's literal. Each piece is read with the
// blanks its literal writes as escapes as white space, and a piece that
// goes on with a statement whose SQL string is still open begins inside it
// (`"... WHERE a = '" + v + "' AND ..."`).
std::vector<std::string_view> sql_statement_names(const std::vector<SqlPiece>& pieces, TailTrims& trims,
                                                  const CommonTables& file_tables) {
    const std::span<const TableKeyword> keywords = sql_table_keywords();
    std::vector<std::vector<std::string_view>> names_per_keyword(keywords.size());
    // The common tables whose statement goes on past the piece read last.
    std::unordered_set<std::string> carried;
    bool in_string = false;  // the pieces read so far left an SQL string open
    for (const SqlPiece& piece : pieces) {
        const std::string_view literal = piece.body;
        const std::string spaced = escaped_blanks_as_spaces(literal);
        const std::string_view text = spaced;
        // The same bytes in the literal itself, where the names are kept.
        const auto in_literal = [&](std::string_view part) {
            return literal.substr(static_cast<std::size_t>(part.data() - text.data()), part.size());
        };
        if (!piece.continues) {
            carried.clear();
            in_string = false;
        }
        PieceCommonTables tables{common_tables(common_table_scopes(text)), &carried,
                                 carried.empty() ? 0 : first_statement_end(text), &file_tables, piece.at};
        NameClosers closers = name_closers(text);
        const SqlLayout layout = sql_layout(text, in_string, piece.quote_close);
        in_string = layout.ends_in_string;
        for (std::size_t k = 0; k < keywords.size(); ++k) {
            const TableKeyword& table = keywords[k];
            for_each_keyword(text, table.keyword, [&](std::size_t at, std::size_t end) {
                if (!keyword_may_name_table(layout, at)) return;
                const std::size_t start = table_name_start(text, end, layout, " \t\n");
                const SqlName raw = sql_name_at(text, start, closers);
                if (raw.raw.empty()) return;
                const SqlName table_part = last_name_part(text, raw, closers);
                const auto name = normalize_entity_name(trimmed_name(trims, in_literal(table_part.raw)));
                if (!name || is_sql_keyword(*name) || is_english_determiner(*name)) return;
                if (!fits_table_reference(text, raw.end, table, closers, layout)) return;
                if (!names_common_table(tables, text, start, raw)) names_per_keyword[k].push_back(*name);
            });
        }
        if (tables.carried_end != npos) carried.clear();
        for (const CommonTableScope& scope : tables.own.scopes) {
            if (scope.to == npos) carried.insert(scope.name);
        }
    }
    std::vector<std::string_view> names;
    for (const std::vector<std::string_view>& found : names_per_keyword) {
        names.insert(names.end(), found.begin(), found.end());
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

constexpr std::size_t first_marker_word = sql_statement_starts.size() + 2;

// The ORM and document-store markers.
std::vector<std::string_view> marker_words() {
    std::vector<std::string_view> words(orm_markers.begin(), orm_markers.end());
    words.insert(words.end(), model_calls.begin(), model_calls.end());
    words.insert(words.end(), table_name_keys.begin(), table_name_keys.end());
    words.insert(words.end(), {dynamodb_table_call, collection_call, settings_class});
    return words;
}

WordsFound words_found(std::string_view text) {
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> list(sql_statement_starts.begin(), sql_statement_starts.end());
        list.insert(list.end(), {update_start, update_set});
        const std::vector<std::string_view> markers = marker_words();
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

// The literal written as the value right after a pattern, white space
// aside: `TableName: "orders"`, `dynamodb.Table("orders")`, also handed
// through one conversion call (`TableName: aws.String("orders")`); none when
// the value is anything else (a variable, an expression), however near a
// later literal stands.
std::optional<std::string_view> value_literal_at(QuoteReader& literals, std::string_view text, std::size_t pos) {
    pos = skip_white_space(text, pos);
    const std::string_view wrapper = identifier_run(text, pos, ".");
    if (!wrapper.empty() && byte_at(text, pos + wrapper.size()) == '(') {
        pos = skip_white_space(text, pos + wrapper.size() + 1);
    }
    const auto literal = literal_from(literals, pos);
    if (!literal || literal->open != pos) return std::nullopt;
    return literal->body;
}

// The tables the ORM markers name: each marker standing as an identifier
// of its own (not inside "dynamodb_table"), then "=" and the literal
// written as its value right after it, white space aside
// (`__tablename__ = 'orders'`, `db_table = "orders"`); a literal further on
// (a later assignment, a comment) is none.
std::vector<std::string_view> orm_table_names(std::string_view text, const WordsFound& present, TailTrims& trims) {
    std::vector<std::string_view> names;
    for (const std::string_view marker : orm_markers) {
        if (!is_present(present, marker)) continue;
        QuoteReader literals = quote_reader(text);
        for_each_occurrence(text, marker, [&](std::size_t at) {
            const std::size_t end = at + marker.size();
            const auto next = byte_at(text, end);
            if (!is_word_start(text, at) || (next && is_identifier_byte(*next))) return end;
            const std::size_t sign = skip_white_space(text, end);
            if (byte_at(text, sign) != '=') return end;
            const auto body = value_literal_at(literals, text, sign + 1);
            if (!body) return end;
            if (const auto name = normalize_entity_name(trimmed_name(trims, *body))) names.push_back(*name);
            return end;
        });
    }
    return names;
}

// A table name of a document store is one word: white space, a format verb
// ("%s") or parentheses mean a message or an expression
// ("creating DynamoDB table %s", "attribute_not_exists(LockID)").
bool is_document_table_name(std::string_view name) {
    if (name.find_first_of("%()") != npos) return false;
    return find_white_space(name, 0) == name.size();
}

// Literals of 1 to 127 bytes written as the value right after each
// occurrence of the patterns that `keep` accepts, and that `name_fits`
// takes.
template <class Keep, class NameFits>
void collect_literals_after(std::string_view text, const WordsFound& present, std::string_view pattern,
                            Keep&& keep, NameFits&& name_fits, std::vector<std::string_view>& names) {
    if (!is_present(present, pattern)) return;
    QuoteReader literals = quote_reader(text);
    for_each_occurrence(text, pattern, [&](std::size_t at) {
        const std::size_t end = at + pattern.size();
        if (!keep(at)) return end;
        const auto body = value_literal_at(literals, text, end);
        if (body && is_store_name_length(*body) && name_fits(*body)) names.push_back(*body);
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
    const auto any_name = [](std::string_view) { return true; };
    std::vector<std::string_view> names;
    for (const std::string_view pattern : model_calls) {
        collect_literals_after(text, present, pattern, anywhere, any_name, names);
    }
    emit_all(builder, EntityStore::Nosql, names);

    names.clear();
    const auto not_glued = [&](std::size_t at) { return is_word_start(text, at, "$"); };
    for (const std::string_view pattern : table_name_keys) {
        collect_literals_after(text, present, pattern, not_glued, is_document_table_name, names);
    }
    collect_literals_after(text, present, dynamodb_table_call, anywhere, is_document_table_name, names);
    emit_all(builder, EntityStore::Nosql, names);

    names.clear();
    const auto on_a_value = [&](std::size_t at) {
        const auto before = byte_before(text, at);
        return before && (*before == ']' || *before == ')' || is_identifier_byte(*before));
    };
    collect_literals_after(text, present, collection_call, on_a_value, any_name, names);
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

const PatternSet& graph_query_set() {
    static const PatternSet set = make_pattern_set(graph_query_openings, PatternStart::WholeWord);
    return set;
}

bool is_graph_query(std::string_view literal) { return any_occurs(graph_query_set(), literal); }

// The labels of the node patterns of a graph query: after each "(", white
// space aside, an optional variable and then the labels, each a colon and a
// name ("(p:Person:Admin {name: $n})" gives Person and Admin; the keys of a
// property map and the types of relationships in square brackets are no
// labels).
void collect_graph_labels(std::string_view query, std::vector<std::string_view>& labels) {
    constexpr std::string_view blanks = " \t\r\n";
    for (std::size_t open = query.find('('); open != npos; open = query.find('(', open + 1)) {
        std::size_t pos = skip_bytes(query, open + 1, blanks);
        pos = skip_bytes(query, pos + identifier_run(query, pos).size(), blanks);
        while (byte_at(query, pos) == ':') {
            const std::string_view label = identifier_run(query, pos + 1);
            if (label.empty()) break;
            if (is_store_name_length(label)) labels.push_back(label);
            pos = skip_bytes(query, pos + 1 + label.size(), blanks);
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

ExtractorOutput extract_data_sources(std::string_view text, std::string_view language, NodeId module_id,
                                     RepoId repo) {
    static const PatternSet patterns = make_table_pattern_set(data_source_rows);
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const auto firsts = first_occurrences(patterns, text);
    // The comments are looked for only in a file that names a source at all.
    std::optional<std::vector<TextSpan>> prose;
    for (std::size_t row = 0; row < data_source_rows.size(); ++row) {
        if (!occurs(firsts, row)) continue;
        if (!prose) prose = prose_spans(text, language, source_layout(text, literal_syntax_of(language)));
        SpanCursor comments{*prose};
        const auto names_source = [&](std::size_t at) {
            return stands_as_word(text, at, data_source_rows[row].pattern) && !span_holding(comments, at);
        };
        if (first_accepted_occurrence(patterns, row, text, firsts[row], names_source) == npos) continue;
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
    std::vector<SqlPiece> literals;
    CommonTables file_tables;
    if (passes_sql_gate(found)) {
        literals = sql_literal_bodies(text, language);
        if (language == "ruby" && !literals.empty()) file_tables = common_tables(ruby_common_table_scopes(text));
    }
    emit_all(builder, EntityStore::Sql, sql_statement_names(literals, trims, file_tables));
    emit_all(builder, EntityStore::Sql, orm_table_names(text, found, trims));
    emit_document_store_names(builder, text, found);

    std::vector<std::string_view> labels;
    if (any_occurs(graph_query_set(), text)) {
        for (const std::string_view query : string_literal_bodies(text, literal_syntax_of(language), is_graph_query)) {
            collect_graph_labels(query, labels);
        }
    }
    emit_all(builder, EntityStore::Graph, labels);
    return finish_output(std::move(builder));
}

std::vector<std::string_view> data_source_triggers() { return table_patterns(data_source_rows); }

std::vector<std::string_view> data_entity_triggers() {
    std::vector<std::string_view> words = marker_words();
    words.insert(words.end(), graph_query_openings.begin(), graph_query_openings.end());
    return words;
}

std::vector<std::string_view> data_entity_any_case_triggers() {
    std::vector<std::string_view> words(sql_statement_starts.begin(), sql_statement_starts.end());
    words.push_back(update_start);
    return words;
}

}  // namespace tarnwick
