#include "text/sql_statement.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::string_view sql_blanks = " \t\r\n";

constexpr std::size_t max_column_list_bytes = 256;
constexpr std::size_t max_quoted_name_bytes = 128;

constexpr std::array<SqlStatementForm, 12> statement_forms{{
    {"SELECT", "FROM"},
    {"INSERT", "INTO"},
    {"UPDATE", "SET"},
    {"DELETE", "FROM"},
    {"MERGE", "INTO"},
    {"CREATE", "TABLE|VIEW"},
    {"ALTER", "TABLE"},
    {"DROP", "TABLE"},
    {"TRUNCATE", "TABLE"},
    {"WITH", ""},
    // A procedural block (PL/SQL, T-SQL) holding statements.
    {"DECLARE", "BEGIN"},
    {"BEGIN", "END"},
}};

// A line feed, tab or carriage return written as a backslash escape, as the
// raw body of a literal holds it ("SELECT a\\nFROM t").
bool is_blank_escape_at(std::string_view text, std::size_t pos) {
    const auto letter = byte_at(text, pos + 1);
    return byte_at(text, pos) == '\\' && letter && (*letter == 'n' || *letter == 't' || *letter == 'r');
}

// The offset after the white space at pos, also written as an escape of
// the literal ("\\n  SELECT"), and with `parens` the opening parentheses
// among it.
std::size_t skip_sql_blanks(std::string_view text, std::size_t pos, bool parens) {
    while (true) {
        std::size_t next = skip_white_space(text, parens ? skip_bytes(text, pos, "(") : pos);
        while (is_blank_escape_at(text, next)) next = skip_white_space(text, next + 2);
        if (next == pos) return pos;
        pos = next;
    }
}

// Whether a word found at pos stands on its own at its start: not glued to
// an identifier before it, an escaped blank counting as a blank.
bool sql_word_starts_at(std::string_view text, std::size_t pos) {
    return is_word_start(text, pos) || (pos >= 2 && is_blank_escape_at(text, pos - 2));
}

// Whether a word of `size` bytes found at pos stands on its own: at its
// start (sql_word_starts_at) and at its end.
bool stands_as_sql_word(std::string_view text, std::size_t pos, std::size_t size) {
    const auto next = byte_at(text, pos + size);
    return sql_word_starts_at(text, pos) && (!next || !is_identifier_byte(*next));
}

// The word (identifier bytes) at pos, compared in any letter case.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
    return ascii_equal_ignoring_case(identifier_run(text, pos), word);
}

// One definition of a WITH clause: its name and the "(" that opens its
// statement.
struct CommonTableHead {
    std::string_view name;
    std::size_t open = 0;
};

// The name a definition of a WITH clause gives at pos: bare, or quoted or
// bracketed ("r", `r`, [r]); and the offset after it. A name is short: the
// search for its closing quote is bounded, so asking from many positions of
// one text stays linear.
std::optional<std::pair<std::string_view, std::size_t>> common_table_name_at(std::string_view text,
                                                                             std::size_t pos) {
    const auto first = byte_at(text, pos);
    if (!first) return std::nullopt;
    const std::size_t closer = std::string_view("\"`[").find(*first);
    if (closer == npos) {
        const std::string_view name = identifier_run(text, pos);
        if (name.empty()) return std::nullopt;
        return std::pair{name, pos + name.size()};
    }
    const std::size_t close = text.substr(0, pos + 1 + max_quoted_name_bytes).find("\"`]"[closer], pos + 1);
    if (close == npos || close == pos + 1) return std::nullopt;
    return std::pair{text.substr(pos + 1, close - pos - 1), close + 1};
}

// The offset after AS and PostgreSQL's [NOT] MATERIALIZED at pos, blanks
// after them skipped; none when AS does not stand there.
std::optional<std::size_t> after_definition_as(std::string_view text, std::size_t pos) {
    if (!word_at(text, pos, "AS")) return std::nullopt;
    pos = skip_bytes(text, pos + 2, sql_blanks);
    std::size_t materialized = pos;
    if (word_at(text, pos, "NOT")) materialized = skip_bytes(text, pos + 3, sql_blanks);
    if (word_at(text, materialized, "MATERIALIZED")) return skip_bytes(text, materialized + 12, sql_blanks);
    return pos;
}

// At pos (after "WITH" and "RECURSIVE", or after the "," between two
// definitions): name [(columns)] AS [[NOT] MATERIALIZED] "(".
std::optional<CommonTableHead> common_table_head_at(std::string_view text, std::size_t pos) {
    pos = skip_bytes(text, pos, sql_blanks);
    const auto named = common_table_name_at(text, pos);
    if (!named) return std::nullopt;
    const std::string_view name = named->first;
    pos = skip_bytes(text, named->second, sql_blanks);
    if (byte_at(text, pos) == '(') {
        // A column list is short: the search is bounded, so asking from many
        // positions of one text stays linear.
        const std::size_t close = text.substr(0, pos + max_column_list_bytes).find(')', pos);
        if (close == npos) return std::nullopt;
        pos = skip_bytes(text, close + 1, sql_blanks);
    }
    const auto open = after_definition_as(text, pos);
    if (!open || byte_at(text, *open) != '(') return std::nullopt;
    return CommonTableHead{name, *open};
}

// The offset after "RECURSIVE" when it stands at pos (blanks before it
// skipped); pos when it does not.
std::size_t after_recursive(std::string_view text, std::size_t pos) {
    const std::size_t word = skip_bytes(text, pos, sql_blanks);
    return word_at(text, word, "RECURSIVE") ? word + 9 : pos;
}

// After "WITH": [RECURSIVE] name [(columns)] AS "(".
bool is_common_table_head(std::string_view text, std::size_t pos) {
    return common_table_head_at(text, after_recursive(text, pos)).has_value();
}

constexpr std::array<std::string_view, 58> sql_keywords{
    "ALL",    "AND",       "AS",      "ASC",     "BETWEEN", "BY",       "CALL",    "CASE",    "CROSS",  "DEFAULT",
    "DELETE", "DESC",      "DISTINCT", "DROP",   "ELSE",    "END",      "EXCEPT",  "EXISTS",  "FALSE",  "FETCH",
    "FOR",    "FROM",      "FULL",    "GROUP",   "HAVING",  "IF",       "IN",      "INNER",   "INSERT", "INTERSECT",
    "INTO",   "IS",        "JOIN",    "LATERAL", "LEFT",    "LIKE",     "LIMIT",   "NATURAL", "NOT",    "NULL",
    "OFFSET", "ON",        "OR",      "ORDER",   "OUTER",   "RETURNING", "RIGHT",  "SELECT",  "SET",    "TABLE",
    "THEN",   "TRUE",      "UNION",   "UPDATE",  "USING",   "VALUES",   "WHEN",    "WHERE"};

// English articles, determiners and pronouns.
constexpr std::array<std::string_view, 30> english_determiners{
    "a",   "an",  "the",  "i",    "me",   "my",     "mine", "you",  "your",  "yours",
    "he",  "him", "his",  "she",  "her",  "hers",   "its",  "we",   "us",    "our",
    "ours", "they", "their", "theirs", "some", "any", "each", "every", "another", "no"};

ForwardSearch* closer_of(NameClosers& closers, char opener) {
    switch (opener) {
        case '"': return &closers.double_quotes;
        case '`': return &closers.backticks;
        case '[': return &closers.brackets;
        default: return nullptr;
    }
}

constexpr std::string_view from_followers[] = {
    "WHERE",  "JOIN",   "INNER",  "LEFT",   "RIGHT",     "FULL",  "CROSS",  "NATURAL", "ORDER",     "GROUP",
    "HAVING", "LIMIT",  "OFFSET", "UNION",  "EXCEPT",    "INTERSECT", "FETCH", "WINDOW", "RETURNING",
    "CONNECT", "START", "FOR UPDATE", "FOR SHARE", "FOR NO KEY UPDATE", "FOR KEY SHARE"};
constexpr std::string_view join_followers[] = {"ON", "USING"};
constexpr std::string_view into_followers[] = {"VALUES", "VALUE", "SELECT", "DEFAULT", "SET", "USING", "FROM"};
constexpr std::string_view update_followers[] = {"SET"};

constexpr TableKeyword table_keywords[] = {
    {"FROM", from_followers, false},
    {"JOIN", join_followers, true},
    {"INTO", into_followers, false},
    {"UPDATE", update_followers, false},
};

// The offset after the words at pos when they are one of the phrases
// ("WHERE", "FOR UPDATE"), in any letter case and with blanks between.
std::optional<std::size_t> keyword_phrase_end(std::string_view text, std::size_t pos,
                                              std::span<const std::string_view> phrases) {
    for (std::string_view phrase : phrases) {
        std::size_t at = pos;
        while (true) {
            const std::size_t space = phrase.find(' ');
            const std::string_view keyword = phrase.substr(0, space);
            const std::string_view word = identifier_run(text, at);
            if (word.empty() || !ascii_equal_ignoring_case(word, keyword)) break;
            if (space == npos) return at + word.size();
            phrase.remove_prefix(space + 1);
            at = skip_bytes(text, at + word.size(), sql_blanks);
        }
    }
    return std::nullopt;
}

bool keyword_phrase_at(std::string_view text, std::size_t pos, std::span<const std::string_view> phrases) {
    return keyword_phrase_end(text, pos, phrases).has_value();
}

// The alias at pos (`o`, `AS o`, `AS "o"`, `AS [o]`) and the offset after
// it; none when no name that may be one stands there.
std::optional<SqlName> alias_at(std::string_view text, std::size_t pos, NameClosers& closers) {
    std::size_t alias = pos;
    if (word_at(text, pos, "AS")) {
        alias = skip_bytes(text, pos + 2, sql_blanks);
        if (alias == pos + 2) return std::nullopt;
    }
    const auto first = byte_at(text, alias);
    const bool quoted = first && closer_of(closers, *first) != nullptr;
    const std::string_view run = identifier_run(text, alias);
    const SqlName name = quoted ? sql_name_at(text, alias, closers) : SqlName{run, alias + run.size()};
    if (name.raw.empty() || !name.closed || is_sql_keyword(name.raw)) return std::nullopt;
    return name;
}

// The offset after an alias at pos (alias_at).
std::optional<std::size_t> alias_end(std::string_view text, std::size_t pos, NameClosers& closers) {
    const auto alias = alias_at(text, pos, closers);
    if (!alias) return std::nullopt;
    return alias->end;
}

// Whether the word is written in capitals, as code writes SQL's keywords and
// options (SELECT, NOCOUNT, ANSI_NULLS).
bool in_capitals(std::string_view word) {
    return std::ranges::none_of(word, [](char c) { return is_ascii_lower(c); });
}

// The first place at or after `from` where the word stands as a word of its
// own (any letter case) and `fits` takes it; npos when none.
template <class Fits>
std::size_t first_sql_word(std::string_view text, std::string_view word, std::size_t from, Fits&& fits) {
    PatternSearch search = pattern_search(text, word, /*any_case=*/true);
    for (std::size_t at = find_next(search, from); at != npos; at = find_next(search, at + 1)) {
        if (stands_as_sql_word(text, at, word.size()) && fits(at)) return at;
    }
    return npos;
}

// Whether an assignment follows the SET of an UPDATE that ends at pos: a
// column (bare, quoted, bracketed or qualified; a variable's "@" allowed)
// and "=" (or a compound "+=", ":=" ...), a row of columns in "(", a
// placeholder the code fills in ("%s", "{cols}", "#{sets}", "${sets}",
// "?", ":sets", "$sets"), or the end of the piece, whose assignments the
// next piece writes. Prose goes on with other words ("set the proxy").
bool assignment_follows(std::string_view text, std::size_t pos, NameClosers& closers) {
    pos = skip_sql_blanks(text, pos, false);
    const auto first = byte_at(text, pos);
    if (!first || std::string_view("(%{#$?:").find(*first) != npos) return true;
    pos = skip_bytes(text, pos, "@");
    SqlName column = sql_name_at(text, pos, closers);
    while (true) {
        if (column.raw.empty() || !column.closed) return false;
        if (byte_at(text, column.end) != '.') break;
        column = sql_name_at(text, column.end + 1, closers);
    }
    pos = skip_sql_blanks(text, column.end, false);
    if (pos >= text.size()) return true;
    if (std::string_view("+-*/%|&^:").find(text[pos]) != npos) ++pos;
    return byte_at(text, pos) == '=';
}

// Whether the required word found at `at` counts: SET only with an
// assignment after it; any other word as it stands.
bool required_word_fits(std::string_view text, std::size_t at, std::string_view word, NameClosers& closers) {
    return !ascii_equal_ignoring_case(word, "SET") || assignment_follows(text, at + word.size(), closers);
}

// The offset after the name at pos and the parts joined to it by dots
// ("[dbo].[Orders]", `"t"."id"`); none when there is no name or a quote or
// bracket is left open.
std::optional<std::size_t> qualified_name_end(std::string_view text, std::size_t pos, NameClosers& closers) {
    SqlName name = sql_name_at(text, pos, closers);
    while (true) {
        if (name.raw.empty() || !name.closed) return std::nullopt;
        // A bare run takes its dots along and may end in one (`o."id"`).
        if (name.raw.ends_with('.')) {
            name = sql_name_at(text, name.end, closers);
        } else if (byte_at(text, name.end) == '.') {
            name = sql_name_at(text, name.end + 1, closers);
        } else {
            return name.end;
        }
    }
}

// Whether a SELECT whose keyword ends at `after_keyword` has a select list
// before the FROM found at `from`: "select from menu" has none.
bool has_select_list(std::string_view text, std::size_t after_keyword, std::size_t from) {
    return skip_sql_blanks(text, after_keyword, false) < from;
}

// The clauses a table of an empty select list goes on with.
constexpr std::string_view empty_list_clauses[] = {
    "WHERE",     "JOIN",      "INNER JOIN",       "LEFT JOIN",    "LEFT OUTER JOIN", "RIGHT JOIN", "RIGHT OUTER JOIN",
    "FULL JOIN", "FULL OUTER JOIN", "CROSS JOIN", "NATURAL JOIN", "GROUP BY",        "ORDER BY",   "LIMIT"};

// Whether a SELECT without a select list (its keyword ending at
// `after_keyword`, FROM right after it at `from`) reads as PostgreSQL's
// empty select list (`SELECT FROM pg_class WHERE relname = $1`): a table
// name, an optional alias, and then a clause with more after it, or, with
// SELECT and FROM written in capitals as code writes SQL, the end of the
// text, a ";" or a ")". Prose goes on with other words ("select from the
// list below") or ends in lower case ("select from menu").
bool is_empty_select_list(std::string_view text, std::size_t after_keyword, std::size_t from, NameClosers& closers) {
    const std::size_t start = skip_sql_blanks(text, from + 4, false);
    if (start == from + 4) return false;
    const std::string_view first_word = identifier_run(text, start);
    if (is_sql_keyword(first_word) || is_english_determiner(first_word)) return false;
    const auto table_end = qualified_name_end(text, start, closers);
    if (!table_end) return false;
    const bool capitals = in_capitals(text.substr(after_keyword - 6, 6)) && in_capitals(text.substr(from, 4));
    const auto ends_reference = [&](std::size_t at) {
        if (const auto clause_end = keyword_phrase_end(text, at, empty_list_clauses)) {
            return skip_sql_blanks(text, *clause_end, false) < text.size();
        }
        const auto c = byte_at(text, at);
        return capitals && (!c || *c == ';' || *c == ')');
    };
    const std::size_t after_table = skip_sql_blanks(text, *table_end, false);
    if (ends_reference(after_table)) return true;
    const auto alias = alias_end(text, after_table, closers);
    return alias && ends_reference(skip_sql_blanks(text, *alias, false));
}

// Whether a SELECT whose keyword ends at `after_keyword`, with the FROM
// found at `from`, holds its part: a select list, or an empty one that
// reads as a statement.
bool select_list_fits(std::string_view text, std::size_t after_keyword, std::size_t from, NameClosers& closers) {
    return has_select_list(text, after_keyword, from) || is_empty_select_list(text, after_keyword, from, closers);
}

// Whether `holds` accepts one of the "|"-separated words of `required`;
// true for "".
template <class Holds>
bool any_required_word(std::string_view required, Holds&& holds) {
    if (required.empty()) return true;
    while (true) {
        const std::size_t bar = required.find('|');
        if (holds(required.substr(0, bar))) return true;
        if (bar == npos) return false;
        required.remove_prefix(bar + 1);
    }
}

// The end of the line comment ("--") at pos: the line feed that ends its
// line, also written as the literal's escape ("-- all\\nWHERE"), or the end
// of the text.
std::size_t line_comment_end(std::string_view text, std::size_t pos) {
    const auto line_ends_at = [&](std::size_t at) {
        const auto escaped = byte_at(text, at + 1);
        return text[at] == '\n' || (text[at] == '\\' && (escaped == 'n' || escaped == 'r'));
    };
    std::size_t end = pos + 2;
    while (end < text.size() && !line_ends_at(end)) ++end;
    return end;
}

// The end of the comment at pos: "--" to its line's end (line_comment_end),
// "/*" past its "*/" or to the end of the text. None when no comment starts
// there.
std::optional<std::size_t> sql_comment_end(std::string_view text, std::size_t pos) {
    if (starts_at(text, pos, "--")) return line_comment_end(text, pos);
    if (!starts_at(text, pos, "/*")) return std::nullopt;
    const std::size_t close = find_from(text, "*/", pos + 2);
    return close == npos ? text.size() : close + 2;
}

// The offset after the white space and the comments the text begins with
// ("-- active users\nSELECT", "/* report */ SELECT").
std::size_t after_leading_comments(std::string_view text) {
    std::size_t pos = skip_sql_blanks(text, 0, false);
    while (const auto end = sql_comment_end(text, pos)) pos = skip_sql_blanks(text, *end, false);
    return pos;
}

// Whether the text after a FROM (from `pos`) is two bare words and then
// its end or a ",", ";", ")", "]" or quote: a sentence's object ("Delete
// from nil map"), where a statement names a table and then goes on with a
// clause ("delete from users where ...") or ends ("delete from users").
bool ends_in_two_words(std::string_view text, std::size_t pos) {
    pos = skip_sql_blanks(text, pos, false);
    const std::string_view first = identifier_run(text, pos);
    if (first.empty()) return false;
    const std::size_t second_at = skip_sql_blanks(text, pos + first.size(), false);
    const std::string_view second = identifier_run(text, second_at);
    if (second_at == pos + first.size() || second.empty() || is_sql_keyword(second)) return false;
    const auto next = byte_at(text, skip_sql_blanks(text, second_at + second.size(), false));
    return !next || std::string_view(",;)]'\"").find(*next) != npos;
}

// sql_statement_form of the text from `from` on, comments not skipped.
std::optional<SqlStatementForm> statement_form_from(std::string_view text, std::size_t from,
                                                    std::size_t* after_keyword) {
    // White space and any opening parentheses before the keyword:
    // "(SELECT ...)", "\\n  (SELECT".
    const std::size_t start = skip_sql_blanks(text, from, /*parens=*/true);
    const std::string_view word = identifier_run(text, start);
    for (const SqlStatementForm& form : statement_forms) {
        if (!ascii_equal_ignoring_case(word, form.keyword)) continue;
        const std::size_t end = start + word.size();
        if (form.keyword == "WITH" && !is_common_table_head(text, end)) return std::nullopt;
        if (after_keyword != nullptr) *after_keyword = end;
        return form;
    }
    return std::nullopt;
}

// A statement a text shows in quotes: its form, the quote before it and
// the offset after its keyword.
struct QuotedStatement {
    SqlStatementForm form;
    std::size_t quote = 0;
    std::size_t after_keyword = 0;
};

// The first quote of the text that a statement's keyword follows, a letter
// right after the quote ("['SELECT * FROM book']").
std::optional<QuotedStatement> quoted_statement_in(std::string_view text) {
    for (std::size_t quote = text.find_first_of("'\"`"); quote != npos; quote = text.find_first_of("'\"`", quote + 1)) {
        const std::string_view rest = text.substr(quote + 1);
        if (!is_ascii_letter(rest.empty() ? ' ' : rest.front())) continue;
        std::size_t after = 0;
        if (auto form = sql_statement_form(rest, &after)) return QuotedStatement{*form, quote, quote + 1 + after};
    }
    return std::nullopt;
}

// Where the '...' string that the quote at `quote` opens closes, as the
// text pairs its quotes from its start, as an offset from `from`; npos when
// that quote opens no string (it closes one, stands in a comment or is
// never closed).
std::size_t quote_close_after(std::string_view text, std::size_t quote, std::size_t from) {
    const SqlLayout layout = sql_layout(text);
    const auto string = std::lower_bound(layout.strings.begin(), layout.strings.end(), quote,
                                         [](const TextSpan& span, std::size_t at) { return span.begin < at; });
    if (string == layout.strings.end() || string->begin != quote || string->end <= from) return npos;
    return string->end - 1 - from;
}

}  // namespace

std::optional<SqlStatementForm> sql_statement_form(std::string_view text, std::size_t* after_keyword) {
    return statement_form_from(text, after_leading_comments(text), after_keyword);
}

SqlStatementText sql_from_statement(std::string_view text) {
    if (sql_statement_form(text)) return {text};
    const auto quoted = quoted_statement_in(text);
    if (!quoted) return {text};
    const std::size_t keyword = quoted->after_keyword - quoted->form.keyword.size();
    return {text.substr(keyword), quote_close_after(text, quoted->quote, keyword)};
}

bool holds_sql_word(std::string_view text, std::string_view word, std::size_t from) {
    return word.empty() || first_sql_word(text, word, from, [](std::size_t) { return true; }) != npos;
}

std::optional<SqlStatementForm> sql_statement_form_in(std::string_view text, std::size_t* after_keyword) {
    if (auto form = sql_statement_form(text, after_keyword)) return form;
    const auto quoted = quoted_statement_in(text);
    if (!quoted) return std::nullopt;
    if (after_keyword != nullptr) *after_keyword = quoted->after_keyword;
    return quoted->form;
}

bool holds_required_part(std::string_view text, std::string_view required, std::size_t from) {
    NameClosers closers = name_closers(text);
    return any_required_word(required, [&](std::string_view word) {
        return first_sql_word(text, word, from, [&](std::size_t at) {
                   return required_word_fits(text, at, word, closers);
               }) != npos;
    });
}

bool holds_statement_part(std::string_view text, const SqlStatementForm& form, std::size_t after_keyword) {
    if (form.keyword == "DELETE") {
        const bool capitals = in_capitals(text.substr(after_keyword - form.keyword.size(), form.keyword.size()));
        return first_sql_word(text, "FROM", after_keyword, [&](std::size_t at) {
                   return (capitals && in_capitals(text.substr(at, 4))) || !ends_in_two_words(text, at + 4);
               }) != npos;
    }
    if (form.keyword == "SELECT") {
        const std::size_t from = first_sql_word(text, "FROM", after_keyword, [](std::size_t) { return true; });
        NameClosers closers = name_closers(text);
        return from != npos && select_list_fits(text, after_keyword, from, closers);
    }
    return holds_required_part(text, form.required, after_keyword);
}

bool is_sql_statement(std::string_view text) {
    std::size_t after = 0;
    const auto form = sql_statement_form_in(text, &after);
    return form && holds_statement_part(text, *form, after);
}

namespace {

constexpr std::string_view join_kinds[] = {"INNER", "LEFT", "RIGHT", "FULL", "CROSS"};

// Longer operators first, so that "<=" is not read as "<".
constexpr std::string_view comparison_operators[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};

// After ON: an optional "(", a name, a comparison operator and a value.
bool is_join_condition(std::string_view text, std::size_t pos, NameClosers& closers) {
    if (byte_at(text, pos) == '(') pos = skip_sql_blanks(text, pos + 1, false);
    const auto operand_end = qualified_name_end(text, pos, closers);
    if (!operand_end) return false;
    pos = skip_sql_blanks(text, *operand_end, false);
    for (const std::string_view op : comparison_operators) {
        if (!starts_at(text, pos, op)) continue;
        const std::size_t value = skip_sql_blanks(text, pos + op.size(), false);
        return value < text.size();
    }
    return false;
}

// "The next place of the word as holds_sql_word reads it, at or after a
// position", remembered like a forward search: positions that do not move
// back cost one reading of the text in all.
struct WordSearch {
    PatternSearch search;
    std::size_t word_size = 0;
    std::size_t asked_from = 0;
    std::size_t answer = npos;
    bool asked = false;
};

WordSearch word_search(std::string_view text, std::string_view word) {
    return WordSearch{pattern_search(text, word, /*any_case=*/true), word.size()};
}

std::size_t next_sql_word(WordSearch& words, std::size_t from) {
    if (words.asked && from >= words.asked_from && (words.answer == npos || from <= words.answer)) return words.answer;
    const std::string_view text = words.search.first_bytes.text;
    std::size_t at = find_next(words.search, from);
    while (at != npos) {
        if (stands_as_sql_word(text, at, words.word_size)) break;
        at = find_next(words.search, at + 1);
    }
    words.asked = true;
    words.asked_from = from;
    words.answer = at;
    return at;
}

// The last place of the word as holds_required_part reads it, per word asked,
// so that asking from many positions of one text reads it once per word.
struct LastWords {
    std::string_view text;
    std::vector<std::pair<std::string_view, std::size_t>> found;
};

std::size_t last_sql_word(LastWords& words, std::string_view word) {
    for (const auto& [known, at] : words.found) {
        if (known == word) return at;
    }
    const std::string_view text = words.text;
    std::size_t last = npos;
    NameClosers closers = name_closers(text);
    PatternSearch search = pattern_search(text, word, /*any_case=*/true);
    for (std::size_t at = find_next(search, 0); at != npos; at = find_next(search, at + 1)) {
        if (stands_as_sql_word(text, at, word.size()) && required_word_fits(text, at, word, closers)) {
            last = at;
        }
    }
    words.found.emplace_back(word, last);
    return last;
}

// holds_required_part over the remembered words.
bool holds_required_part(LastWords& words, std::string_view required, std::size_t from) {
    return any_required_word(required, [&](std::string_view word) {
        const std::size_t last = last_sql_word(words, word);
        return last != npos && last >= from;
    });
}

// Whether the word names an option of the session as SQL writes one: in
// capitals (NOCOUNT, ANSI_NULLS) or with an underscore (search_path).
bool is_option_name(std::string_view word) {
    return word.size() >= 2 && (in_capitals(word) || word.find('_') != npos);
}

// Whether the text begins, after white space, with a statement that sets
// up the session the batch runs in, ended by a ";": USE and one database
// (`USE db1;`, `USE [Sales];`), or SET and an option or variable
// (`SET NOCOUNT ON;`, `SET search_path TO app;`, `SET @n = 1;`, `set
// timeout = 5;`). Prose that begins with the words goes on otherwise
// ("Use the cache; ...", "Set up the proxy; ..."), and a sentence begins
// with "Use" where SQL writes `USE` or `use`: "Use it; select a file from
// disk" is none unless its name is quoted or bracketed (`Use [Sales];`).
bool begins_with_session_statement(std::string_view text) {
    const std::size_t start = skip_sql_blanks(text, 0, false);
    const std::string_view keyword = identifier_run(text, start);
    std::size_t pos = skip_sql_blanks(text, start + keyword.size(), false);
    if (pos == start + keyword.size()) return false;
    if (ascii_equal_ignoring_case(keyword, "USE")) {
        NameClosers closers = name_closers(text);
        const SqlName database = sql_name_at(text, pos, closers);
        if (database.raw.empty() || !database.closed) return false;
        const bool quoted = closer_of(closers, text[pos]) != nullptr;
        if (!quoted && keyword != "USE" && keyword != "use") return false;
        return byte_at(text, skip_sql_blanks(text, database.end, false)) == ';';
    }
    if (!ascii_equal_ignoring_case(keyword, "SET")) return false;
    if (byte_at(text, pos) == '@') return true;
    const std::string_view option = identifier_run(text, pos);
    if (option.empty()) return false;
    if (is_option_name(option)) return true;
    pos = skip_sql_blanks(text, pos + option.size(), false);
    return starts_at(text, pos, "=") || starts_at(text, pos, ":=") || word_at(text, pos, "TO");
}

}  // namespace

std::vector<std::size_t> statement_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    std::vector<std::size_t> quoted;  // the ";"s of the string open now
    bool in_string = false;
    for (std::size_t at = text.find_first_of(";'"); at != npos; at = text.find_first_of(";'", at + 1)) {
        if (text[at] == '\'') {
            // 'it''s' closes and opens again: its ";"s stay quoted.
            in_string = !in_string;
            quoted.clear();
        } else if (in_string) {
            quoted.push_back(at);
        } else {
            ends.push_back(at);
        }
    }
    // A quote never closed opens no string.
    if (in_string) ends.insert(ends.end(), quoted.begin(), quoted.end());
    return ends;
}

std::vector<CommonTableScope> common_table_scopes(std::string_view text) {
    std::vector<CommonTableScope> scopes;
    WordSearch withs = word_search(text, "WITH");
    if (next_sql_word(withs, 0) == npos) return scopes;
    BracketMatcher parens = bracket_matcher(text, BracketRule{"(", ")", "'"});
    const std::vector<std::size_t> semicolons = statement_ends(text);
    // The places of UNION, which joins the two parts of a definition that
    // reads itself (SQL Server, SQLite and Oracle write no RECURSIVE).
    std::vector<std::size_t> unions;
    WordSearch union_words = word_search(text, "UNION");
    for (std::size_t at = next_sql_word(union_words, 0); at != npos; at = next_sql_word(union_words, at + 5)) {
        unions.push_back(at);
    }
    const auto union_between = [&](std::size_t from, std::size_t to) {
        const auto next = std::lower_bound(unions.begin(), unions.end(), from);
        return next != unions.end() && *next < to;
    };
    for (std::size_t with = next_sql_word(withs, 0); with != npos; with = next_sql_word(withs, with + 4)) {
        std::size_t pos = after_recursive(text, with + 4);
        const bool recursive = pos != with + 4;
        const std::size_t first = scopes.size();
        std::size_t clause_end = npos;  // after the last definition's ")"
        while (const auto head = common_table_head_at(text, pos)) {
            const std::size_t close = matching_close(parens, head->open);
            const std::size_t body_end = close == npos ? text.size() : close;
            // A definition without UNION that names its own name reads the
            // table of that name (`orders AS (SELECT * FROM orders WHERE
            // paid)`); with UNION it reads itself.
            std::size_t defined = std::min(body_end + 1, text.size());
            if (recursive) {
                defined = with;
            } else if (union_between(head->open, body_end)) {
                defined = head->open;
            }
            scopes.push_back(CommonTableScope{ascii_lower(head->name), defined, npos});
            if (close == npos) break;
            clause_end = close + 1;
            pos = skip_bytes(text, clause_end, sql_blanks);
            if (byte_at(text, pos) != ',') break;
            ++pos;
        }
        if (clause_end == npos) continue;
        // The statement ends at the first ";" after the clause.
        const auto semicolon = std::lower_bound(semicolons.begin(), semicolons.end(), clause_end);
        const std::size_t end = semicolon == semicolons.end() ? npos : *semicolon;
        for (std::size_t k = first; k < scopes.size(); ++k) scopes[k].to = end;
    }
    return scopes;
}

CommonTables common_tables(std::vector<CommonTableScope> scopes) {
    std::sort(scopes.begin(), scopes.end(), [](const CommonTableScope& a, const CommonTableScope& b) {
        return a.name != b.name ? a.name < b.name : a.from < b.from;
    });
    std::vector<std::size_t> reach(scopes.size(), 0);
    for (std::size_t k = 0; k < scopes.size(); ++k) {
        const bool same_name = k > 0 && scopes[k - 1].name == scopes[k].name;
        reach[k] = same_name ? std::max(reach[k - 1], scopes[k].to) : scopes[k].to;
    }
    return CommonTables{std::move(scopes), std::move(reach)};
}

std::optional<std::string> common_table_key(std::string_view text, std::size_t at, std::string_view name,
                                            std::size_t end) {
    if (name.empty() || name.find('.') != npos || byte_before(text, at) == '.' || byte_at(text, end) == '.') {
        return std::nullopt;
    }
    return ascii_lower(name);
}

bool common_table_in_scope(const CommonTables& tables, const std::string& key, std::size_t at) {
    // The last scope of the name that begins at or before `at`: the
    // furthest end of it and those before it decides.
    const auto after = std::upper_bound(tables.scopes.begin(), tables.scopes.end(), at,
                                        [&](std::size_t pos, const CommonTableScope& scope) {
                                            return key != scope.name ? key < scope.name : pos < scope.from;
                                        });
    if (after == tables.scopes.begin()) return false;
    const auto last = static_cast<std::size_t>(after - tables.scopes.begin()) - 1;
    return tables.scopes[last].name == key && tables.reach[last] > at;
}

bool begins_with_join_clause(std::string_view text) {
    std::size_t pos = skip_sql_blanks(text, 0, false);
    const auto take_word = [&](std::string_view word) {
        if (!word_at(text, pos, word)) return false;
        pos = skip_sql_blanks(text, pos + word.size(), false);
        return true;
    };
    for (const std::string_view kind : join_kinds) {
        if (take_word(kind)) break;
    }
    take_word("OUTER");
    if (!word_at(text, pos, "JOIN")) return false;
    const std::size_t after_join = pos + 4;
    pos = skip_sql_blanks(text, after_join, false);
    if (pos == after_join) return false;
    NameClosers closers = name_closers(text);
    if (is_sql_keyword(identifier_run(text, pos))) return false;
    const auto table_end = qualified_name_end(text, pos, closers);
    if (!table_end) return false;
    pos = skip_sql_blanks(text, *table_end, false);
    if (!word_at(text, pos, "ON") && !word_at(text, pos, "USING")) {
        // An alias, with or without AS.
        if (word_at(text, pos, "AS")) pos = skip_sql_blanks(text, pos + 2, false);
        const SqlName alias = sql_name_at(text, pos, closers);
        if (alias.raw.empty() || !alias.closed || is_sql_keyword(alias.raw)) return false;
        pos = skip_sql_blanks(text, alias.end, false);
    }
    if (word_at(text, pos, "ON")) return is_join_condition(text, skip_sql_blanks(text, pos + 2, false), closers);
    return word_at(text, pos, "USING") && byte_at(text, skip_sql_blanks(text, pos + 5, false)) == '(';
}

bool holds_sub_select(std::string_view text) {
    BracketMatcher parens = bracket_matcher(text, BracketRule{"(", ")", "'"});
    WordSearch from_words = word_search(text, "FROM");
    for (std::size_t open = text.find('('); open != npos; open = text.find('(', open + 1)) {
        const std::size_t start = skip_sql_blanks(text, open + 1, false);
        if (!word_at(text, start, "SELECT")) continue;
        const std::size_t from = next_sql_word(from_words, start + 6);
        if (from == npos) return false;  // none after this one, nor after any later
        if (!has_select_list(text, start + 6, from)) continue;
        // Within the parentheses, or up to the end of a piece that leaves
        // them open ("and not exists (select 1 from pg_depend d where").
        const std::size_t close = matching_close(parens, open);
        if (close == npos || from < close) return true;
    }
    return false;
}

bool holds_statement_after_semicolon(std::string_view text) {
    // The batch's first statement begins with a statement's keyword, or
    // sets up the session (SET, USE): prose goes on after a ";" with other
    // words ("Done; select a file").
    if (!sql_statement_form(text) && !begins_with_session_statement(text)) return false;
    LastWords words{text, {}};
    WordSearch from_words = word_search(text, "FROM");
    NameClosers closers = name_closers(text);
    for (std::size_t semicolon = text.find(';'); semicolon != npos; semicolon = text.find(';', semicolon + 1)) {
        std::size_t after = 0;
        // Comments after a ";" are not passed over: a long comment holding
        // many ";"s would be read once per ";".
        const auto form = statement_form_from(text.substr(semicolon + 1), 0, &after);
        if (!form) continue;
        const std::size_t keyword_end = semicolon + 1 + after;
        if (form->keyword == "SELECT") {
            const std::size_t from = next_sql_word(from_words, keyword_end);
            if (from != npos && select_list_fits(text, keyword_end, from, closers)) return true;
        } else if (holds_required_part(words, form->required, keyword_end)) {
            return true;
        }
    }
    return false;
}

bool is_sql_text(std::string_view text) {
    return is_sql_statement(text) || begins_with_join_clause(text) || holds_sub_select(text) ||
           holds_statement_after_semicolon(text);
}

bool is_sql_keyword(std::string_view name) {
    const std::string upper = ascii_upper(name);
    return std::find(sql_keywords.begin(), sql_keywords.end(), upper) != sql_keywords.end();
}

bool is_english_determiner(std::string_view name) {
    return is_one_of(std::string_view(ascii_lower(name)), english_determiners);
}

NameClosers name_closers(std::string_view literal) {
    return {forward_byte_search(literal, "\""), forward_byte_search(literal, "`"), forward_byte_search(literal, "]")};
}

SqlName sql_name_at(std::string_view text, std::size_t pos, NameClosers& closers) {
    const auto first = byte_at(text, pos);
    if (!first) return {};
    ForwardSearch* closer = closer_of(closers, *first);
    if (!closer) {
        const std::string_view run = identifier_run(text, pos, ".");
        return {run, pos + run.size()};
    }
    const std::size_t close = find_forward(*closer, pos + 1);
    if (close == npos) return {text.substr(pos + 1), text.size(), false};
    return {text.substr(pos + 1, close - pos - 1), close + 1};
}

SqlName last_name_part(std::string_view text, SqlName first, NameClosers& closers) {
    SqlName name = first;
    while (name.closed) {
        // A bare run takes its dots along and may end in one (`public."users"`);
        // a quoted part ends at its closing quote.
        const std::size_t raw_end = static_cast<std::size_t>(name.raw.data() - text.data()) + name.raw.size();
        std::size_t next = npos;
        if (raw_end == name.end && name.raw.ends_with('.')) {
            next = name.end;
        } else if (byte_at(text, name.end) == '.') {
            next = name.end + 1;
        }
        if (next == npos) break;
        const SqlName part = sql_name_at(text, next, closers);
        if (part.raw.empty() || !part.closed) break;
        name = part;
    }
    return name;
}

std::span<const TableKeyword> sql_table_keywords() { return table_keywords; }

namespace {

// The offset after the white space (the bytes of `blanks`) and the
// comments at pos, which count as white space.
std::size_t skip_sql_space(std::string_view text, std::size_t pos, const SqlLayout& layout,
                           std::string_view blanks) {
    while (true) {
        pos = skip_bytes(text, pos, blanks);
        const auto comment = std::lower_bound(layout.comments.begin(), layout.comments.end(), pos,
                                              [](const TextSpan& span, std::size_t at) { return span.begin < at; });
        if (comment == layout.comments.end() || comment->begin != pos) return pos;
        pos = comment->end;
    }
}

}  // namespace

namespace {

// The dollar quotes of a text, found once: where each "$tag$" that opens
// one is closed, so that very many tags never closed cost one reading of
// the text in all. A tag holds no "$": each closing "$tag$" is two "$"s
// next to each other in the list of them with the tag between.
struct DollarQuotes {
    std::vector<std::size_t> dollars;  // the offsets of every "$", in text order
    // Per tag, the indexes k of `dollars` where dollars[k] and dollars[k + 1]
    // hold the tag between them, in order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> tags;
    std::size_t next = 0;  // no "$" before dollars[next] is asked about again
};

// Whether the bytes between two "$"s make a tag: none, or a name that
// begins with no digit.
bool is_dollar_tag(std::string_view tag) {
    return tag.empty() ||
           (!is_ascii_digit(tag.front()) && std::ranges::all_of(tag, [](char c) { return is_identifier_byte(c); }));
}

DollarQuotes dollar_quotes(std::string_view text) {
    DollarQuotes quotes;
    for (std::size_t at = text.find('$'); at != npos; at = text.find('$', at + 1)) quotes.dollars.push_back(at);
    for (std::size_t k = 0; k + 1 < quotes.dollars.size(); ++k) {
        const std::size_t open = quotes.dollars[k];
        const std::string_view tag = text.substr(open + 1, quotes.dollars[k + 1] - open - 1);
        if (is_dollar_tag(tag)) quotes.tags[tag].push_back(k);
    }
    return quotes;
}

// The end (past its closing "$tag$") of the dollar-quoted string that the
// "$" at pos opens; none when it opens none: no tag follows it, a name
// stands right before it, or its tag never comes again.
std::optional<std::size_t> dollar_string_end(DollarQuotes& quotes, std::string_view text, std::size_t pos) {
    const auto before = byte_before(text, pos);
    if (before && (is_identifier_byte(*before) || static_cast<unsigned char>(*before) >= 0x80)) return std::nullopt;
    while (quotes.next < quotes.dollars.size() && quotes.dollars[quotes.next] < pos) ++quotes.next;
    const std::size_t k = quotes.next;
    if (k + 1 >= quotes.dollars.size() || quotes.dollars[k] != pos) return std::nullopt;
    const std::string_view tag = text.substr(pos + 1, quotes.dollars[k + 1] - pos - 1);
    const auto found = quotes.tags.find(tag);
    if (!is_dollar_tag(tag) || found == quotes.tags.end()) return std::nullopt;
    const auto close = std::lower_bound(found->second.begin(), found->second.end(), k + 2);
    if (close == found->second.end()) return std::nullopt;
    return quotes.dollars[*close + 1] + 1;
}

// Per open parenthesis: whether it belongs to a function call, and
// whether a SELECT or DELETE stands inside it (at its own depth).
struct Parenthesis {
    bool call = false;
    bool statement = false;
};

// The words just before a place, nearest first, blanks and comments aside;
// emptied by any other byte.
using WordsBefore = std::array<std::string_view, 3>;

// The reading of one SQL text: the whole text, or the body of a routine or
// DO block that a dollar quote holds, read as SQL of its own between its
// tags.
struct SqlScope {
    std::size_t end = 0;     // where its text ends: the text's end, or where the body's closing tag begins
    std::size_t resume = 0;  // for a body, the offset after its closing tag
    std::vector<Parenthesis> open{};
    WordsBefore words{};
    // A quote with no closing one after it in the scope opens no string,
    // nor does any later quote of its kind there.
    bool single_quotes_close = true;
    bool double_quotes_close = true;
    // The variables its DECLARE sections declare (lower-cased), and the
    // reading of one: a section runs from DECLARE to BEGIN or a statement's
    // keyword, and each declaration begins with its name, after DECLARE or
    // a ";" or "," of the section's own depth.
    std::unordered_set<std::string> declared{};
    bool declaring = false;
    bool expects_name = false;
    std::size_t declaring_depth = 0;
};

// The words after which INTO names the table a statement writes to: INSERT
// (also MySQL's INSERT IGNORE and SQLite's INSERT OR REPLACE), REPLACE and
// MERGE.
constexpr std::array<std::string_view, 4> writing_words{"INSERT", "MERGE", "REPLACE", "IGNORE"};

// Whether the INTO whose word ends at pos, after these words, fills a
// variable of the scope's DECLARE sections: the name after it (past
// PL/pgSQL's STRICT) is one, and INTO follows no INSERT or MERGE
// (`SELECT count(*) INTO n FROM orders`, `RETURNING id INTO n`).
bool into_fills_variable(std::string_view text, std::size_t pos, const SqlScope& scope) {
    if (scope.declared.empty() || std::ranges::any_of(writing_words, [&](std::string_view word) {
            return ascii_equal_ignoring_case(scope.words[0], word);
        })) {
        return false;
    }
    std::size_t name = skip_sql_blanks(text, pos, false);
    if (word_at(text, name, "STRICT")) name = skip_sql_blanks(text, name + 6, false);
    const std::string_view variable = identifier_run(text, name);
    return !variable.empty() && byte_at(text, name + variable.size()) != '.' &&
           scope.declared.contains(ascii_lower(variable));
}

// Reads a word of a DECLARE section into the scope: DECLARE opens one,
// BEGIN or a statement's keyword ends it, and the word a declaration
// begins with is a variable's name.
void read_declaration_word(SqlScope& scope, std::string_view word) {
    if (ascii_equal_ignoring_case(word, "DECLARE")) {
        scope.declaring = true;
        scope.expects_name = true;
        scope.declaring_depth = scope.open.size();
        return;
    }
    if (!scope.declaring || !scope.expects_name || scope.open.size() != scope.declaring_depth) return;
    scope.expects_name = false;
    if (ascii_equal_ignoring_case(word, "BEGIN") || is_sql_keyword(word)) {
        scope.declaring = false;
    } else {
        scope.declared.insert(ascii_lower(word));
    }
}

// Reads a byte other than a word's, a blank's or a quote's into the
// scope's DECLARE section: a ";" or "," at its depth begins another
// declaration; T-SQL's "@" begins a variable's name that is no bare name.
void read_declaration_byte(SqlScope& scope, char c) {
    if (!scope.declaring || scope.open.size() != scope.declaring_depth) return;
    if (c == ';' || c == ',') {
        scope.expects_name = true;
    } else if (c == '@') {
        scope.expects_name = false;
    }
}

// Whether the word, after these words, begins a routine's definition:
// FUNCTION or PROCEDURE right after CREATE or CREATE OR REPLACE.
bool begins_routine(std::string_view word, const WordsBefore& words) {
    if (!ascii_equal_ignoring_case(word, "FUNCTION") && !ascii_equal_ignoring_case(word, "PROCEDURE")) return false;
    return ascii_equal_ignoring_case(words[0], "CREATE") ||
           (ascii_equal_ignoring_case(words[0], "REPLACE") && ascii_equal_ignoring_case(words[1], "OR") &&
            ascii_equal_ignoring_case(words[2], "CREATE"));
}

// Whether a dollar quote after these words holds SQL that runs: a routine's
// body after AS (`in_routine`: inside a CREATE FUNCTION or PROCEDURE
// statement), a DO block after DO or DO LANGUAGE name.
bool opens_sql_body(const WordsBefore& words, bool in_routine) {
    return (in_routine && ascii_equal_ignoring_case(words[0], "AS")) || ascii_equal_ignoring_case(words[0], "DO") ||
           (ascii_equal_ignoring_case(words[1], "LANGUAGE") && ascii_equal_ignoring_case(words[2], "DO"));
}

// Whether an UPDATE after these words is a lock's or a foreign key's
// clause: ON UPDATE, FOR UPDATE, FOR NO KEY UPDATE.
bool is_lock_update(const WordsBefore& words) {
    if (ascii_equal_ignoring_case(words[0], "ON") || ascii_equal_ignoring_case(words[0], "FOR")) return true;
    return ascii_equal_ignoring_case(words[0], "KEY") && ascii_equal_ignoring_case(words[1], "NO") &&
           ascii_equal_ignoring_case(words[2], "FOR");
}

// The bare or quoted name at pos as an alias is compared: lower-cased;
// none for a qualified name (a dot inside or after it), which names a
// table.
std::optional<std::string> alias_key(std::string_view text, const SqlName& name) {
    if (name.raw.empty() || !name.closed || name.raw.find('.') != npos || byte_at(text, name.end) == '.') {
        return std::nullopt;
    }
    return ascii_lower(name.raw);
}

// Adds to the layout's keywords that name no table each UPDATE whose
// target is an alias that a FROM or JOIN of its own statement (up to its
// ";") gives a table: SQL Server's `UPDATE [u] SET ... FROM [users] AS
// [u]`, whose table is the FROM's. The keywords' places are read once
// each.
void mark_alias_updates(std::string_view text, SqlLayout& layout, const std::vector<std::size_t>& alias_keywords,
                        const std::vector<std::size_t>& updates, const std::vector<std::size_t>& statement_ends) {
    if (updates.empty() || alias_keywords.empty()) return;
    // Per alias, the places of the keywords that give it, in text order.
    std::unordered_map<std::string, std::vector<std::size_t>> aliases;
    NameClosers table_closers = name_closers(text);
    for (const std::size_t at : alias_keywords) {
        const std::size_t start = table_name_start(text, at + 4, layout, sql_blanks);
        if (start == at + 4) continue;
        const SqlName table = last_name_part(text, sql_name_at(text, start, table_closers), table_closers);
        if (table.raw.empty() || !table.closed) continue;
        const auto alias = alias_at(text, skip_sql_space(text, table.end, layout, sql_blanks), table_closers);
        if (!alias) continue;
        if (auto key = alias_key(text, *alias)) aliases[std::move(*key)].push_back(at);
    }
    if (aliases.empty()) return;
    NameClosers target_closers = name_closers(text);
    for (const std::size_t at : updates) {
        const std::size_t start = table_name_start(text, at + 6, layout, sql_blanks);
        if (start == at + 6) continue;
        const auto key = alias_key(text, sql_name_at(text, start, target_closers));
        if (!key) continue;
        const auto found = aliases.find(*key);
        if (found == aliases.end()) continue;
        const auto end = std::lower_bound(statement_ends.begin(), statement_ends.end(), at);
        const auto given = std::lower_bound(found->second.begin(), found->second.end(), at);
        if (given != found->second.end() && (end == statement_ends.end() || *given < *end)) {
            layout.other_keywords.push_back(at);
        }
    }
    std::sort(layout.other_keywords.begin(), layout.other_keywords.end());
}

}  // namespace

SqlLayout sql_layout(std::string_view text, bool starts_in_string, std::size_t quote_close) {
    SqlLayout layout;
    std::size_t pos = 0;
    if (starts_in_string) {
        const std::size_t close = text.find('\'');
        if (close == npos) {
            layout.strings.push_back(TextSpan{0, text.size()});
            layout.ends_in_string = true;
            return layout;
        }
        layout.strings.push_back(TextSpan{0, close + 1});
        pos = close + 1;
    }
    // The FROMs and JOINs that may give their tables aliases, the UPDATEs
    // that may name a table, and the ";"s outside strings and comments, in
    // text order.
    std::vector<std::size_t> alias_keywords;
    std::vector<std::size_t> updates;
    std::vector<std::size_t> statement_ends;
    SqlScope scope{.end = text.size()};
    // The scope of the whole text while a body is read; bodies hold no
    // bodies (a dollar quote inside one is a string).
    std::optional<SqlScope> outer;
    bool in_routine = false;  // after CREATE [OR REPLACE] FUNCTION or PROCEDURE, up to its ";"
    std::optional<DollarQuotes> dollars;  // found when the first "$" is met
    while (pos < text.size()) {
        if (outer && pos >= scope.end) {
            pos = scope.resume;
            scope = std::move(*outer);
            outer.reset();
            scope.words = {};
            continue;
        }
        // Nothing read inside a body reaches past its closing tag.
        const std::string_view view = text.substr(0, scope.end);
        const char c = view[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
        } else if (const auto comment_end = sql_comment_end(view, pos)) {
            layout.comments.push_back(TextSpan{pos, *comment_end});
            pos = *comment_end;
        } else if (pos == quote_close) {
            scope.words = {};
            ++pos;
        } else if ((c == '\'' && scope.single_quotes_close) || (c == '"' && scope.double_quotes_close)) {
            const std::size_t close = view.find(c, pos + 1);
            if (close == npos) {
                (c == '\'' ? scope.single_quotes_close : scope.double_quotes_close) = false;
                layout.ends_in_string = layout.ends_in_string || (c == '\'' && !outer);
                ++pos;
            } else {
                if (c == '\'') layout.strings.push_back(TextSpan{pos, close + 1});
                pos = close + 1;
            }
            scope.words = {};
        } else if (c == '$') {
            if (!dollars) dollars = dollar_quotes(text);
            const auto end = dollar_string_end(*dollars, text, pos);
            if (!end || *end > view.size()) {
                ++pos;
            } else if (!outer && opens_sql_body(scope.words, in_routine)) {
                const std::size_t body = text.find('$', pos + 1) + 1;  // after the opening tag
                const std::size_t close = *end - (body - pos);          // the closing tag, as long
                layout.bodies.push_back(TextSpan{body, close});
                outer = std::move(scope);
                scope = SqlScope{.end = close, .resume = *end};
                pos = body;
            } else {
                layout.strings.push_back(TextSpan{pos, *end});
                pos = *end;
            }
            scope.words = {};
        } else if (is_identifier_byte(c)) {
            // PostgreSQL's names may hold "$" after their first byte: `a$b$`
            // is one name, which opens no dollar quote.
            const std::string_view word = identifier_run(view, pos, "$");
            const std::string_view last_word = scope.words[0];
            if (ascii_equal_ignoring_case(word, "FROM")) {
                const bool in_call = !scope.open.empty() && scope.open.back().call && !scope.open.back().statement;
                const bool other = in_call || ascii_equal_ignoring_case(last_word, "DISTINCT");
                (other ? layout.other_keywords : alias_keywords).push_back(pos);
            } else if (ascii_equal_ignoring_case(word, "JOIN")) {
                alias_keywords.push_back(pos);
            } else if (ascii_equal_ignoring_case(word, "UPDATE")) {
                (is_lock_update(scope.words) ? layout.other_keywords : updates).push_back(pos);
            } else if (ascii_equal_ignoring_case(word, "INTO")) {
                if (into_fills_variable(view, pos + word.size(), scope)) layout.other_keywords.push_back(pos);
            } else if (!scope.open.empty() &&
                       (ascii_equal_ignoring_case(word, "SELECT") || ascii_equal_ignoring_case(word, "DELETE"))) {
                scope.open.back().statement = true;
            }
            read_declaration_word(scope, word);
            in_routine = in_routine || (!outer && begins_routine(word, scope.words));
            scope.words = {word, scope.words[0], scope.words[1]};
            pos += word.size();
        } else {
            if (c == '(') {
                scope.open.push_back(Parenthesis{!scope.words[0].empty() && !is_sql_keyword(scope.words[0]), false});
            } else if (c == ')' && !scope.open.empty()) {
                scope.open.pop_back();
            } else if (c == ';') {
                statement_ends.push_back(pos);
                if (!outer) in_routine = false;
            }
            read_declaration_byte(scope, c);
            scope.words = {};
            ++pos;
        }
    }
    mark_alias_updates(text, layout, alias_keywords, updates, statement_ends);
    return layout;
}

bool keyword_may_name_table(const SqlLayout& layout, std::size_t at) {
    SpanCursor comments{layout.comments};
    SpanCursor strings{layout.strings};
    if (span_holding(comments, at) || span_holding(strings, at)) return false;
    return !std::binary_search(layout.other_keywords.begin(), layout.other_keywords.end(), at);
}

std::string escaped_blanks_as_spaces(std::string_view body) {
    std::string text(body);
    for (std::size_t at = text.find('\\'); at != npos && at + 1 < text.size(); at = text.find('\\', at + 2)) {
        const char escaped = text[at + 1];
        // A line feed stays one, so that a "--" comment still ends there.
        if (escaped == 'n') {
            text[at] = ' ';
            text[at + 1] = '\n';
        } else if (escaped == 'r' || escaped == 't') {
            text[at] = text[at + 1] = ' ';
        }
    }
    return text;
}

std::size_t table_name_start(std::string_view text, std::size_t after_keyword, const SqlLayout& layout,
                             std::string_view blanks) {
    const std::size_t start = skip_sql_space(text, after_keyword, layout, blanks);
    if (!word_at(text, start, "ONLY")) return start;
    const std::size_t name = skip_sql_space(text, start + 4, layout, blanks);
    if (name == start + 4) return start;
    const auto first = byte_at(text, name);
    if (!first || std::string_view("\"`[").find(*first) == npos) {
        const std::string_view word = identifier_run(text, name);
        if (word.empty() || is_sql_keyword(word)) return start;
    }
    return name;
}

namespace {

// Whether one of the layout's bodies ends at `at` (where its closing tag
// begins).
bool ends_body(const SqlLayout& layout, std::size_t at) {
    const auto body = std::lower_bound(layout.bodies.begin(), layout.bodies.end(), at,
                                       [](const TextSpan& span, std::size_t end) { return span.end < end; });
    return body != layout.bodies.end() && body->end == at;
}

}  // namespace

bool fits_table_reference(std::string_view literal, std::size_t pos, const TableKeyword& table,
                          NameClosers& closers, const SqlLayout& layout) {
    while (byte_at(literal, pos) == '.') {
        const SqlName part = sql_name_at(literal, pos + 1, closers);
        if (part.raw.empty() || !part.closed) return false;
        pos = part.end;
    }
    const auto follows = [&](std::size_t at) {
        const auto c = byte_at(literal, at);
        if (!c || std::string_view(",;)]'\"").find(*c) != npos || ends_body(layout, at)) return true;
        if (*c == '(') return table.keyword == "INTO";
        return keyword_phrase_at(literal, at, table.followers) ||
               (table.joins && keyword_phrase_at(literal, at, from_followers));
    };
    pos = skip_sql_space(literal, pos, layout, sql_blanks);
    if (follows(pos)) return true;
    // An alias, with or without AS, before the follower.
    const auto alias = alias_end(literal, pos, closers);
    return alias && follows(skip_sql_space(literal, *alias, layout, sql_blanks));
}

}  // namespace tarnwick
