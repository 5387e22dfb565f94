// SQL text inside string literals: whether a literal is a statement at all,
// and whether the words after a table name read as the rest of one. Shared
// by the scans that take table names from SQL (the parsers' and the data
// entity extractor's), so that a log message or an error text ("Delete from
// uninitialized map", "Error reading from socket") names no table for any.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/literal_layout.h"
#include "text/text_scan.h"

namespace tarnwick {

// ---- Statements ---------------------------------------------------------------

// The statement forms, by their keyword: SELECT, INSERT, UPDATE, DELETE,
// MERGE, CREATE, ALTER, DROP, TRUNCATE, WITH, and the procedural blocks
// DECLARE and BEGIN.
struct SqlStatementForm {
    std::string_view keyword;
    // The word the statement must hold after its keyword, alternatives
    // separated by "|" ("TABLE|VIEW"); "" for WITH, whose head says enough.
    std::string_view required;
};

// The form whose keyword the text begins with: after white space, comments
// ("-- report\nSELECT", "/* c */ SELECT", the line also ended by the
// literal's escape "\\n") and any "(", the keyword as a word of its own in
// any letter case; for WITH, a common table expression's head ("WITH
// [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (", the name bare,
// quoted or bracketed).
// None for any other text. `after_keyword` is set to the offset after it.
std::optional<SqlStatementForm> sql_statement_form(std::string_view text, std::size_t* after_keyword = nullptr);

// sql_statement_form of the text, or else of the text after the first quote
// inside it that opens a quoted statement: a message that shows the
// statement it ran ("Raw SQL operation -> ['SELECT * FROM book']").
std::optional<SqlStatementForm> sql_statement_form_in(std::string_view text, std::size_t* after_keyword = nullptr);

// A text read from its statement on, and where the quote that stands
// before its keyword closes.
struct SqlStatementText {
    std::string_view text;
    // The offset in `text` of the quote that closes the '...' string the
    // statement's keyword stands in, as the whole text pairs its quotes from
    // its start; npos when the keyword stands in none, or in one never
    // closed.
    std::size_t quote_close = npos;
};

// The text from its statement on: where a message or a call shows the
// statement in quotes (as sql_statement_form_in reads it), from that
// statement's keyword, so that the prose before it names no table; the
// whole text otherwise. The quote that closes the quoted statement is
// given too: it ends the statement and opens no string, so the SQL after
// it (`PERFORM format('UPDATE a SET v = 1;') FROM b WHERE c = 'x'`) is read
// outside strings, as from the text's start.
SqlStatementText sql_from_statement(std::string_view text);

// Whether the text holds the word, in any letter case, as a word of its own
// at or after `from`.
bool holds_sql_word(std::string_view text, std::string_view word, std::size_t from = 0);

// Whether the text holds one of the "|"-separated words of `required` (as
// holds_sql_word reads them, and SET only with an assignment after it) at or
// after `from`; true for "".
bool holds_required_part(std::string_view text, std::string_view required, std::size_t from = 0);

// Whether the text holds, after a statement's keyword (ending at
// `after_keyword`), the part its form requires: for SELECT a select list and
// then FROM ("select from menu" has no list), or PostgreSQL's empty select
// list where FROM and its table read as a statement ("SELECT FROM pg_class
// WHERE relname = $1"); for UPDATE a SET with an assignment after it ("set
// the proxy" has none); for the others their required word.
bool holds_statement_part(std::string_view text, const SqlStatementForm& form, std::size_t after_keyword);

// Whether the text is an SQL statement (or shows one in quotes, as
// sql_statement_form_in reads it): it begins with a statement keyword and
// holds the part that statement requires after it (SELECT list FROM,
// UPDATE ... SET assignment, INSERT ... INTO, DELETE ... FROM, MERGE ... INTO,
// CREATE ... TABLE or VIEW, ALTER/DROP/TRUNCATE ... TABLE, WITH name AS
// (...), DECLARE ... BEGIN, BEGIN ... END). English prose
// that merely holds such words ("No Update defined", "update this version
// constraint", "Update failed; set the proxy") is none, and so is a DELETE
// whose FROM is followed by two words that end the text, unless DELETE and
// FROM are written in capitals as code writes SQL ("Delete from nil map",
// "delete from uninitialized map"; "DELETE FROM users u" is a statement).
bool is_sql_statement(std::string_view text);

// ---- Fragments ---------------------------------------------------------------
// Pieces of SQL that name tables without beginning with a statement's
// keyword, as code builds queries out of parts (`joins("INNER JOIN authors
// ON authors.id = posts.author_id")`, `select("*, (select count(*) from
// pets)")`).

// Whether the text begins, after white space, with a JOIN clause:
// [INNER|LEFT|RIGHT|FULL|CROSS] [OUTER] JOIN, a table name (qualified or
// quoted), an optional alias, and then ON with a join condition (a name, a
// comparison operator and a value: "a.id = b.a_id") or USING and "(". A
// sentence such as "Join us on Discord" is none.
bool begins_with_join_clause(std::string_view text);

// Whether the text holds a parenthesised statement anywhere: "(", white
// space, SELECT as a word, a select list and FROM as a word after it.
bool holds_sub_select(std::string_view text);

// Whether the text is a batch of statements: it begins with a statement's
// keyword or with a SET or USE that sets up the session (USE written as SQL
// writes it: `USE db1;`, `use db1;`, or with its name quoted or bracketed;
// the sentence "Use it; ..." is none), and a statement (a
// keyword first with its required part, as is_sql_statement reads it)
// begins after one of its ";", also where the first statement lacks its own
// part ("DECLARE @sql NVARCHAR(MAX); SELECT name FROM sys.columns", "SET
// NOCOUNT ON; SELECT a FROM orders", "USE db1; DELETE FROM orders"). Prose
// that goes on after a ";" ("Done; select a file from disk") is none.
bool holds_statement_after_semicolon(std::string_view text);

// Whether the text is SQL that names tables by itself: a statement, a JOIN
// clause, a parenthesised statement or a batch holding a statement.
bool is_sql_text(std::string_view text);

// The offsets of the ";"s that end statements: those outside SQL strings
// ('a;b', 'it''s;'). A quote left open opens no string (a statement split
// over several pieces closes it in another), so the ";"s after it count.
std::vector<std::size_t> statement_ends(std::string_view text);

// ---- Common table expressions -------------------------------------------------
// The names a statement's WITH clause defines (`WITH recent AS (SELECT ...)
// SELECT * FROM recent`) are no tables of that statement; the tables inside
// each definition are.

// Where a reference to a common table's name means the common table: from
// the end of its definition, or from its own "(" when the definition holds
// UNION (a definition that reads itself, which SQL Server and SQLite write
// without RECURSIVE), or from its WITH for WITH RECURSIVE, whose definitions
// read themselves and each other; up to the ";" that ends the statement (one
// outside SQL strings, as statement_ends reads them), or
// to the end of the text (`to` = npos: a statement split over several
// pieces may go on in the next one).
struct CommonTableScope {
    std::string name;  // lower-cased
    std::size_t from = 0;
    std::size_t to = npos;
};

// The scopes of the common tables that the WITH clauses of the text define
// (WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (...), several
// separated by ","; the name bare, quoted or bracketed: "r", `r`, [r]),
// nested ones included, in text order.
std::vector<CommonTableScope> common_table_scopes(std::string_view text);

// The scopes of a text prepared for questions: sorted by name and start,
// with the furthest end reached so far per name.
struct CommonTables {
    std::vector<CommonTableScope> scopes;
    std::vector<std::size_t> reach;
};

CommonTables common_tables(std::vector<CommonTableScope> scopes);

// The table name `name` read at `at` (ending at `end`, past a closing
// quote) as a common table's name is compared: lower-cased. None for a
// qualified name (a dot before, inside or after it), which names a table.
std::optional<std::string> common_table_key(std::string_view text, std::size_t at, std::string_view name,
                                            std::size_t end);

// Whether a common table of that name is in scope at `at`.
bool common_table_in_scope(const CommonTables& tables, const std::string& key, std::size_t at);

// ---- Table references --------------------------------------------------------

// What an SQL text holds besides its words, read once for the scans of its
// table names: its comments ("--" to the end of the line, also where the
// literal writes it as an escape, "\\n"; "/* */" to its "*/" or the end of
// the text); its strings, which are values, neither SQL nor comments:
// '...' ('it''s' reads as two strings side by side; a quote never closed
// opens no string) and PostgreSQL's dollar quotes ($$...$$, $fn$...$fn$:
// a tag is empty or a name that begins with no digit, the opening "$"
// glued to no name before it; one never closed opens no string); its
// bodies, the dollar quotes that hold SQL which runs: a routine's body
// after AS in a CREATE [OR REPLACE] FUNCTION or PROCEDURE statement (up to
// its ";") and a block after DO or DO LANGUAGE name. A body is SQL text of
// its own between its tags: its tables count, its comments and strings end
// at its closing tag at the latest (a quote it never closes opens no
// string), and a dollar quote inside it is a string. A body written as a
// '...' string stays a value. And the table keywords that name no table:
// a FROM whose nearest open parenthesis belongs to a function call (a
// name, not an SQL keyword, before it: `EXTRACT(YEAR FROM d)`,
// `TRIM(LEADING 'x' FROM name)`) with no SELECT or DELETE before it inside
// those parentheses (`ARRAY(SELECT id FROM t)` names t), a FROM right
// after DISTINCT (`a IS DISTINCT FROM b`), an UPDATE right after ON, FOR
// or FOR NO KEY, which is a clause of a column, a foreign key or a lock
// (`ON UPDATE CURRENT_TIMESTAMP`, `ON UPDATE CASCADE`, `FOR UPDATE NOWAIT`,
// `FOR NO KEY UPDATE SKIP LOCKED`), an UPDATE whose target is an alias that
// a FROM or JOIN of its own statement (up to its ";") gives a table
// (`UPDATE [u] SET ... FROM [users] AS [u]`), and an INTO before a
// variable that a DECLARE section of its text or body declares (`DECLARE n
// int; BEGIN SELECT count(*) INTO n FROM orders`, also `INTO STRICT n`),
// unless INSERT, MERGE or REPLACE stands right before it.
// Double-quoted text is passed over (no comment opens inside it) and
// recorded as nothing: it is a name.
struct SqlLayout {
    std::vector<TextSpan> comments;            // in text order
    std::vector<TextSpan> strings;             // in text order
    std::vector<TextSpan> bodies;              // the SQL bodies between their tags, in text order
    std::vector<std::size_t> other_keywords;  // the offsets of the keywords that name no table, in text order
    // Whether a '...' string is still open at the end of the text: the
    // next piece of a statement split over several literals begins inside
    // it.
    bool ends_in_string = false;
};

// With `starts_in_string`, the text begins inside a '...' string that an
// earlier piece of its statement opened: it runs to the first quote (the
// whole text when none). The quote at `quote_close` (sql_from_statement's)
// closes the quoted statement the text begins with: it opens no string.
SqlLayout sql_layout(std::string_view text, bool starts_in_string = false, std::size_t quote_close = npos);

// Whether the table keyword found at `at` may name a table: it stands
// outside every comment and string and is none of the layout's keywords
// that name no table.
bool keyword_may_name_table(const SqlLayout& layout, std::size_t at);

// The raw body of a literal as the table scans read it: each blank the
// host language writes as an escape becomes two blanks ("\\n" a space and
// a line feed, which still ends a "--" comment; "\\r" and "\\t" two
// spaces), so that "SELECT id\\nFROM users" reads as the same statement
// over two lines and every offset stays that of the body. Other escapes
// stay as written ("\\\\n" is an escaped backslash and an "n").
std::string escaped_blanks_as_spaces(std::string_view body);

// Where the name after a table keyword begins (`after_keyword` the offset
// after the keyword): past white space (the bytes of `blanks`) and
// comments, and past PostgreSQL's ONLY when a name that may be a table
// follows it (`FROM ONLY orders`, `UPDATE ONLY t SET`).
std::size_t table_name_start(std::string_view text, std::size_t after_keyword, const SqlLayout& layout,
                             std::string_view blanks);

// Words of SQL itself, which never name a table of a statement (any case).
bool is_sql_keyword(std::string_view name);

// English articles, determiners and pronouns (any case), which follow
// "from", "into" and "update" in prose ("select a file from the list",
// "update the value") and never name a table.
bool is_english_determiner(std::string_view name);

// The searches for the bytes that close a quoted or bracketed SQL name, over
// one literal (remembered, so many names of one literal cost one pass).
struct NameClosers {
    ForwardSearch double_quotes;
    ForwardSearch backticks;
    ForwardSearch brackets;
};

NameClosers name_closers(std::string_view literal);

// The name written at pos: quoted, in square brackets, or a run of
// identifier bytes and dots; and the offset after it (past its closing quote
// or bracket).
struct SqlName {
    std::string_view raw;
    std::size_t end = 0;
    bool closed = true;  // false: a quote or bracket left open, the name runs to the end
};

SqlName sql_name_at(std::string_view text, std::size_t pos, NameClosers& closers);

// The last part of the name `first` (read at pos by sql_name_at) and the
// parts joined to it by dots, as a qualified name names its table:
// `"public"."users"`, `[dbo].[users]`, `public."users"` give users; `first`
// itself when no part follows it (a bare run keeps its own dots:
// "public.users"). Stops before a part that is empty or left open.
SqlName last_name_part(std::string_view text, SqlName first, NameClosers& closers);

// The keywords a table name follows, with the words that may come after the
// name (and its alias) in a statement: "FROM orders WHERE", "JOIN orders ON",
// "INSERT INTO orders VALUES", "UPDATE orders SET".
struct TableKeyword {
    std::string_view keyword;
    std::span<const std::string_view> followers;
    bool joins = false;  // the FROM followers count too
};

// FROM, JOIN, INTO and UPDATE, in this order.
std::span<const TableKeyword> sql_table_keywords();

// Whether the text after a table name (ending at pos) has the shape of the
// rest of a statement: further parts of a qualified name ("[dbo].[Orders]"),
// an optional alias ("orders o", "orders AS o", `AS "o"`), then the end of
// the literal or of a statement quoted inside it (",", ";", ")", a quote or
// "]"; for INTO also the "(" of a column list) or one of the keyword's
// followers, comments counting as white space ("FROM users -- all\nWHERE");
// the end of a body of the layout ends it too ("AS $$ DELETE FROM t $$").
// Prose goes on with other words ("from internet if you do so").
bool fits_table_reference(std::string_view literal, std::size_t pos, const TableKeyword& table,
                          NameClosers& closers, const SqlLayout& layout);

}  // namespace tarnwick
