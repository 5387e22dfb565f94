#include "text/sql_statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The text of each span, in order.
std::vector<std::string> span_texts(const std::string& text, const std::vector<TextSpan>& spans) {
    std::vector<std::string> found;
    for (const TextSpan span : spans) found.push_back(text.substr(span.begin, span.end - span.begin));
    return found;
}

TEST(SqlStatement, KeywordFirstWithItsRequiredPart) {
    struct Case {
        std::string text;
        bool statement;
    };
    const Case cases[] = {
        // Messages and prose that hold SQL words.
        {"No Update defined", false},
        {"update this version constraint", false},
        {"Error reading from socket, check server logs", false},
        {"failed to delete from state", false},
        {"select a file", false},
        {"UPDATE the docs", false},
        {"insert a row", false},
        {"create the index", false},
        {"with the value from config as well", false},
        {"selection FROM t", false},
        {"", false},
        {"  (  ", false},
        // Statements, in any letter case, after white space and "(".
        {"SELECT * FROM t", true},
        {"select * from t", true},
        {"  \n\t(SELECT id FROM t)", true},
        {"\\n  SELECT id\\nFROM t", true},
        {"Update t Set a = 1", true},
        {"INSERT INTO t VALUES (1)", true},
        {"insert or replace into t (a) values (?)", true},
        {"DELETE FROM t", true},
        {"MERGE INTO t USING s ON 1", true},
        {"create table t (a int)", true},
        {"ALTER TABLE t ADD a int", true},
        {"DROP TABLE IF EXISTS t", true},
        {"TRUNCATE TABLE t", true},
        {"CREATE VIEW v AS SELECT a FROM t", true},
        {"\nDECLARE\n  i INTEGER;\nBEGIN\n  SELECT COUNT(1) INTO i FROM user_sequences;\nEND;", true},
        {"BEGIN; DELETE FROM t; END;", true},
        {"Begin the import", false},
        {"declare a variable", false},
        {"WITH recent AS (SELECT 1)", true},
        {"WITH \"recent\" AS MATERIALIZED (SELECT 1)", true},
        {"with recursive tree (id) as (select 1)", true},
        // A statement shown in quotes inside a message.
        {"Raw SQL operation -> ['SELECT * FROM book']", true},
        {"ran 'update the docs'", false},
        // A SELECT names its list before FROM, and an UPDATE's SET is
        // followed by an assignment: prose that holds the words is none
        // (wrong before), each beside the statement it resembles.
        {"select from menu", false},
        {"select * from menu", true},
        {"Select from the list; select a file", false},
        {"Update failed; set the proxy", false},
        {"Update failed set proxy = 1", true},
        {"UPDATE t SET (a, b) = (1, 2)", true},
        {"UPDATE t SET \"a\".b += 1", true},
        {"UPDATE t SET @n = 1", true},
        {"UPDATE %s SET %s WHERE id = %%s", true},
        {"UPDATE users SET ? WHERE id = ?", true},
        {"UPDATE t SET #{sets}", true},
        {"UPDATE t SET ", true},  // the assignments in the next piece
        {"UPDATE t SET a", true},
        {"UPDATE t SET a WHERE b", false},
        // PostgreSQL's empty select list (wrong before: none): a table and a
        // clause after FROM, or the end of the statement where SELECT and
        // FROM are written in capitals; beside the prose of its words.
        {"SELECT FROM pg_class WHERE relname = $1", true},
        {"select from pg_class c where c.relname = $1", true},
        {"SELECT FROM \"Orders\" AS o JOIN lines l ON l.o = o.id", true},
        {"select from orders order by id", true},
        {"SELECT FROM pg_class", true},
        {"(SELECT FROM s.t x);", true},
        {"Select from menu", false},
        {"SELECT FROM menu, then continue", false},
        {"select from menu where", false},
        {"select from the list where it fits", false},
        {"select from the list below", false},
        {"SELECT FROM WHERE a = 1", false},
        {"(select from menu) and then continue", false},
        // A statement after the comments it begins with (wrong before: none);
        // a text whose comment runs to its end, or that only holds "--"
        // after other words, is none.
        {"\n-- active users\nSELECT id FROM users", true},
        {"/* report */ SELECT id FROM users", true},
        {"-- active users\\nSELECT id FROM users", true},
        {"  /* a */ -- b\n /* c */ (UPDATE t SET a = 1)", true},
        {"-- select a from b", false},
        {"/* SELECT id FROM users", false},
        {"--from users", false},
        {"Usage -- select a from b", false},
        {"-- note\nupdate the docs", false},
        // A DELETE whose FROM is followed by two words that end the text is
        // a sentence unless written in capitals (wrong before: a
        // statement); beside the statements it resembles.
        {"Delete from nil map", false},
        {"Delete from uninitialized map", false},
        {"delete from nil map", false},
        {"Delete from nil map, then retry", false},
        {"Delete from uninitialized collections.Map", true},
        {"delete from users where id = 1", true},
        {"delete from users u where u.id = 1", true},
        {"delete from users as u", true},
        {"delete from users", true},
        {"DELETE FROM users u", true},
        {"DELETE [a] FROM [users] AS [a]", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_sql_statement(c.text), c.statement) << c.text;
    // The statement a text shows: from its keyword where a message quotes
    // it, the whole text otherwise.
    EXPECT_EQ(sql_from_statement("Raw SQL operation -> ['SELECT * FROM book']").text, "SELECT * FROM book']");
    EXPECT_EQ(sql_from_statement("-- c\nSELECT 'a' FROM t").text, "-- c\nSELECT 'a' FROM t");
    EXPECT_EQ(sql_from_statement("no statement 'here'").text, "no statement 'here'");
    // And where the quote before the statement's keyword closes, as the
    // whole text pairs its quotes: none for a statement that begins the
    // text, a quote never closed, or one that closes an earlier string.
    struct Quoted {
        std::string text;
        std::string statement;
        std::size_t quote_close;
    };
    const Quoted quoted[] = {
        {"PERFORM format('UPDATE a SET v = 1;') FROM b WHERE c = 'x'", "UPDATE a SET v = 1;') FROM b WHERE c = 'x'",
         19},
        {"Raw SQL operation -> ['SELECT * FROM book']", "SELECT * FROM book']", 18},
        {"DO $$ BEGIN PERFORM format('UPDATE a SET v = 1;') FROM b; END $$", "UPDATE a SET v = 1;') FROM b; END $$",
         19},
        {"ran 'SELECT * FROM book", "SELECT * FROM book", npos},
        {"it's 'SELECT * FROM book'", "SELECT * FROM book'", npos},
        {"-- it's\nran 'SELECT 1 FROM t'", "SELECT 1 FROM t'", 15},
        {"UPDATE t SET a = 'b'", "UPDATE t SET a = 'b'", npos},
    };
    for (const Quoted& q : quoted) {
        const SqlStatementText statement = sql_from_statement(q.text);
        EXPECT_EQ(statement.text, q.statement) << q.text;
        EXPECT_EQ(statement.quote_close, q.quote_close) << q.text;
    }
}

// Fragments that name tables without a statement's keyword first, each
// beside the statement it is cut from and the prose that holds its words.
TEST(SqlStatement, FragmentsThatNameTables) {
    struct Case {
        std::string text;
        bool sql;
    };
    const Case cases[] = {
        // A JOIN clause first, with ON and a join condition or USING.
        {"INNER JOIN authors ON authors.id = posts.author_id", true},
        {"LEFT OUTER JOIN categories ON categories.id = posts.category_id", true},
        {"  join tags t on (t.post_id = p.id)", true},
        {"RIGHT JOIN \"Orders\" AS o ON o.\"id\" <> 0", true},
        {"FULL JOIN [dbo].[Lines] l ON l.id >= ?", true},
        {"CROSS JOIN users USING (id)", true},
        {"JOIN shard.events e USING(id)", true},
        {"SELECT * FROM posts INNER JOIN authors ON authors.id = posts.author_id", true},
        {"Join us on Discord", false},
        {"join the club on day one", false},
        {"Inner join tables on their keys", false},
        {"LEFT JOIN authors", false},
        {"LEFT JOIN authors ON", false},
        {"LEFT JOIN authors ON authors.id =", false},
        {"JOIN ON a.id = b.id", false},
        {"OUTER LEFT JOIN t ON a = b", false},
        // A parenthesised SELECT anywhere, with FROM after it.
        {"*, (select count(*) from pets p where p.owner_id = owners.id) as pets", true},
        {"and not exists (select 1 from pg_depend d where d.objid = c.oid)", true},
        {"id IN ( SELECT owner_id FROM pets)", true},
        {"select count(*) from pets", true},
        {"Choose a file (select one) from the list", false},
        {"Choose (select from menu) and then continue", false},
        {"Choose (select * from menu) and then continue", true},
        {"(selection from the menu)", false},
        {"(select a file)", false},
        // A statement after a ";" of a batch.
        {"DECLARE @sql NVARCHAR(MAX); SELECT name FROM sys.columns WHERE object_id = 1", true},
        {"DECLARE @n INT;\n  UPDATE orders SET paid = 1", true},
        {"Done; select your file from disk", false},
        {"SELECT name FROM sys.columns", true},
        {"Done; select a file", false},
        {"DECLARE @sql NVARCHAR(MAX);", false},
        // A batch that sets up its session first (wrong before: none).
        {"SET NOCOUNT ON; SELECT a FROM orders", true},
        {"use db1;\n delete from orders where id = 1", true},
        {"DECLARE @n INT; SELECT a FROM orders", true},
        {"SET ANSI_NULLS ON;\nSET @n = 1;\nSELECT a FROM orders", true},
        {"USE [Sales]; SELECT a FROM orders", true},
        {"Set up the proxy; select a file from disk", false},
        {"Use the cache; select a file from disk", false},
        // USE as SQL writes it: in capitals or lower case, or with its name
        // quoted or bracketed; a sentence begins with "Use" (wrong before:
        // a batch).
        {"Use it; select a file from disk", false},
        {"Use db1; select a from orders", false},
        {"use db1; select a from orders", true},
        {"USE db1; DELETE FROM orders WHERE id = 1", true},
        {"Use [db1]; select a from orders", true},
        {"Use `db1`; select a from orders", true},
        // An empty select list after the ";" as at the start.
        {"SET search_path TO app; SELECT FROM pg_class WHERE relname = $1", true},
        {"SET search_path TO app; select from menu", false},
        {"SETTINGS; SELECT a FROM t", false},
        {"a; b; c;", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_sql_text(c.text), c.sql) << c.text;
    // The fragment forms are none of the statement's own.
    EXPECT_FALSE(is_sql_statement("INNER JOIN authors ON authors.id = posts.author_id"));
    EXPECT_FALSE(is_sql_statement("*, (select count(*) from pets)"));
}

// Where each name a WITH clause defines means its common table: after its
// own definition (from the WITH when recursive) to the ";" that ends the
// statement, or on past the end of the text.
TEST(SqlStatement, CommonTableScopes) {
    struct Scope {
        std::string name;
        std::size_t from;
        std::size_t to;
        bool operator==(const Scope&) const = default;
    };
    struct Case {
        std::string text;
        std::vector<Scope> scopes;
    };
    const Case cases[] = {
        {"WITH a AS (SELECT 1) SELECT * FROM a", {{"a", 20, npos}}},
        {"with A (x) as (select 1), b AS (SELECT * FROM a) SELECT 1; SELECT 2", {{"a", 24, 57}, {"b", 48, 57}}},
        {"WITH RECURSIVE t AS (SELECT 1 UNION SELECT * FROM t) SELECT 1", {{"t", 0, npos}}},
        // A definition that reads itself without RECURSIVE (SQL Server,
        // SQLite) holds UNION; one that reads a table of its own name not.
        {"WITH a AS (SELECT 1), t AS (SELECT 1 UNION ALL SELECT * FROM t) SELECT 1", {{"a", 20, npos}, {"t", 27, npos}}},
        {"WITH t AS (SELECT * FROM t WHERE paid) SELECT 1 UNION SELECT 2", {{"t", 38, npos}}},
        // Nested clauses, and a definition left open (the statement goes on
        // in another piece).
        {"WITH a AS (WITH b AS (SELECT 1) SELECT 2) SELECT 3", {{"a", 41, npos}, {"b", 31, npos}}},
        {"WITH a AS (SELECT 1", {{"a", 19, npos}}},
        // No definition: other uses of WITH, and prose.
        {"SELECT a FROM t WITH (NOLOCK)", {}},
        {"timestamp with time zone", {}},
        {"start with the defaults as (shown) below", {}},
        // Prose of the shape of a definition: its name is none of its tables.
        {"begin with defaults as (shown) below", {{"defaults", 30, npos}}},
        {"WITH a AS SELECT", {}},
        // A ";" inside an SQL string ends no statement (wrong before: the
        // scope ended at it); one after a quote never closed does.
        {"WITH a AS (SELECT 1) SELECT ';' AS s, x FROM a; SELECT 2", {{"a", 20, 46}}},
        {"WITH a AS (SELECT 1) SELECT * FROM a WHERE n = 'it''s;' AND m = 'a;b'", {{"a", 20, npos}}},
        {"WITH a AS (SELECT 'x;y') SELECT * FROM a WHERE n = 'x; SELECT 2", {{"a", 24, 53}}},
        // A name quoted or bracketed, and a definition AS [NOT]
        // MATERIALIZED (wrong before: none).
        {"WITH \"R\" AS (SELECT 1) SELECT * FROM \"R\"", {{"r", 22, npos}}},
        {"WITH `r` AS (SELECT 1), [s] AS (SELECT 2) SELECT 1", {{"r", 22, npos}, {"s", 41, npos}}},
        {"WITH r AS MATERIALIZED (SELECT 1) SELECT 1", {{"r", 33, npos}}},
        {"with r as not materialized (select 1) select 1", {{"r", 37, npos}}},
        {"WITH r AS (SELECT 1) SELECT 1", {{"r", 20, npos}}},
        {"WITH \"\" AS (SELECT 1) SELECT 1", {}},
        {"WITH \"r AS (SELECT 1) SELECT 1", {}},
        {"WITH r AS MATERIALIZED SELECT 1", {}},
    };
    for (const Case& c : cases) {
        std::vector<Scope> scopes;
        for (const CommonTableScope& scope : common_table_scopes(c.text)) scopes.push_back({scope.name, scope.from, scope.to});
        std::sort(scopes.begin(), scopes.end(), [](const Scope& a, const Scope& b) { return a.name < b.name; });
        EXPECT_EQ(scopes, c.scopes) << c.text;
    }
    // The questions: in scope, out of it, qualified.
    const std::string text = "WITH a AS (SELECT * FROM a) SELECT * FROM a JOIN s.a ON 1; SELECT * FROM a";
    const CommonTables tables = common_tables(common_table_scopes(text));
    const auto names_common_table = [&](std::size_t at) {
        const auto key = common_table_key(text, at, "a", at + 1);
        return key && common_table_in_scope(tables, *key, at);
    };
    EXPECT_FALSE(names_common_table(text.find("a)")));
    EXPECT_TRUE(names_common_table(text.find("a JOIN")));
    EXPECT_FALSE(names_common_table(text.find("s.a") + 2));
    EXPECT_FALSE(names_common_table(text.size() - 1));
    EXPECT_FALSE(common_table_key(text, 0, "s.a", 3));
}

// The comments of an SQL text and the FROMs that name no table, each beside
// the text that holds none.
TEST(SqlStatement, LayoutOfCommentsAndFromsThatNameNoTable) {
    struct Case {
        std::string text;
        std::vector<std::string> comments;
        std::vector<std::string> other_froms;  // the text from each such FROM on, up to 12 bytes
    };
    const Case cases[] = {
        {"SELECT id FROM users -- x", {"-- x"}, {}},
        {"SELECT id FROM users /* t */ WHERE id = 1", {"/* t */"}, {}},
        {"SELECT id\nFROM users -- note\nWHERE id = 1 /* open", {"-- note", "/* open"}, {}},
        {"SELECT a -- c\\nFROM t", {"-- c"}, {}},
        // Inside an SQL string there is no comment; a quote never closed
        // opens no string.
        {"SELECT '-- x', \"/* y */\" FROM t", {}, {}},
        {"SELECT 'it''s' -- c", {"-- c"}, {}},
        {"SELECT a FROM t WHERE b = 'open -- c", {"-- c"}, {}},
        // A function's FROM, and the FROM of a comparison.
        {"SELECT EXTRACT(YEAR FROM CURRENT_DATE) FROM t", {}, {"FROM CURRENT"}},
        {"select extract (day from \"created_at\")", {}, {"from \"create"}},
        {"SELECT SUBSTRING(name FROM 2), TRIM(LEADING 'x' FROM name)", {}, {"FROM 2), TRI", "FROM name)"}},
        {"SELECT a FROM t WHERE a IS DISTINCT /* c */ FROM b", {"/* c */"}, {"FROM b"}},
        // Subqueries keep their FROM, a function's argument among them.
        {"SELECT (SELECT a FROM t) FROM u", {}, {}},
        {"SELECT * FROM t WHERE x IN (SELECT y FROM z) AND EXISTS(SELECT 1 FROM w)", {}, {}},
        {"SELECT ARRAY(SELECT id FROM t), EXTRACT(YEAR FROM (SELECT MAX(d) FROM e))", {}, {"FROM (SELECT"}},
        {"WITH d AS MATERIALIZED (DELETE FROM t RETURNING *) SELECT * FROM d", {}, {}},
        {"SELECT f(a) FROM t", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const SqlLayout layout = sql_layout(c.text);
        const std::vector<std::string> comments = span_texts(c.text, layout.comments);
        std::vector<std::string> froms;
        for (const std::size_t at : layout.other_keywords) froms.push_back(c.text.substr(at, 12));
        EXPECT_EQ(comments, c.comments) << c.text;
        EXPECT_EQ(froms, c.other_froms) << c.text;
    }
    // The name after a keyword: past comments, and past ONLY before a name.
    struct Start {
        std::string text;
        std::string name;  // the text from the start found on
    };
    const Start starts[] = {
        {"FROM users", "users"},
        {"FROM /* c */ users", "users"},
        {"FROM -- c\n  ONLY \"orders\" o", "\"orders\" o"},
        {"FROM ONLY orders", "orders"},
        {"FROM only WHERE a = 1", "only WHERE a = 1"},
        {"FROM ONLY", "ONLY"},
    };
    for (const Start& s : starts) {
        const SqlLayout layout = sql_layout(s.text);
        EXPECT_EQ(s.text.substr(table_name_start(s.text, 4, layout, " \t\n")), s.name) << s.text;
    }
}

// SQL strings: '...' and PostgreSQL's dollar quotes are values; keywords
// and comment markers inside them are neither. A piece that goes on with a
// statement whose string is still open begins inside it.
TEST(SqlStatement, LayoutOfStrings) {
    struct Case {
        std::string text;
        bool starts_in_string;
        std::vector<std::string> strings;
        std::vector<std::string> comments;
        bool ends_in_string;
    };
    const Case cases[] = {
        {"SELECT 'hello world from pg'", false, {"'hello world from pg'"}, {}, false},
        {"SELECT 'it''s' FROM t", false, {"'it'", "'s'"}, {}, false},
        {"SELECT a FROM t WHERE b = '", false, {}, {}, true},
        {"SELECT a FROM t WHERE b = 'x' AND c = 'open -- c", false, {"'x'"}, {"-- c"}, true},
        {"' AND b IN (SELECT c FROM d WHERE e = '", true, {"'"}, {}, true},
        {"x' AND y = 1 -- c", true, {"x'"}, {"-- c"}, false},
        {"no quote from x", true, {"no quote from x"}, {}, true},
        {"SELECT \"a from b\" FROM t", false, {}, {}, false},
        // Dollar quotes: empty or named tags, "--" inside them no comment.
        {"AS $$ SELECT 1 -- x $$ LANGUAGE sql; SELECT * FROM orders", false, {"$$ SELECT 1 -- x $$"}, {}, false},
        {"AS $body$ a $$ b $body$ -- c", false, {"$body$ a $$ b $body$"}, {"-- c"}, false},
        {"$a$$a$ $$$$", false, {"$a$$a$", "$$$$"}, {}, false},
        {"$tag$x$tag", false, {}, {}, false},
        {"WHERE id = $1 AND t = $2 -- c", false, {}, {"-- c"}, false},
        {"SELECT a$b$ FROM t -- $b$", false, {}, {"-- $b$"}, false},
        {"SELECT $1$ FROM t $1$", false, {}, {}, false},
        {"SELECT $$ FROM orders", false, {}, {}, false},
        {"SELECT '$$', $$'$$ FROM t", false, {"'$$'", "$$'$$"}, {}, false},
        {"", false, {}, {}, false},
    };
    for (const Case& c : cases) {
        const SqlLayout layout = sql_layout(c.text, c.starts_in_string);
        EXPECT_EQ(span_texts(c.text, layout.strings), c.strings) << c.text;
        EXPECT_EQ(span_texts(c.text, layout.comments), c.comments) << c.text;
        EXPECT_EQ(layout.ends_in_string, c.ends_in_string) << c.text;
    }
    // The quote that closes a quoted statement opens no string: the quotes
    // after it pair as they do from the text's start (wrong before: it
    // opened a string up to the next quote).
    struct Closed {
        std::string text;
        std::size_t quote_close;
        std::vector<std::string> strings;
    };
    const Closed closed[] = {
        {"UPDATE a SET v = 1;') FROM b WHERE c = 'x'", 19, {"'x'"}},
        {"UPDATE a SET v = 1;') FROM b WHERE c = 'x'", npos, {"') FROM b WHERE c = '"}},
        {"SELECT * FROM book']", 18, {}},
        {"SELECT 'a' FROM t' AND 'b'", 17, {"'a'", "'b'"}},
    };
    for (const Closed& c : closed) {
        EXPECT_EQ(span_texts(c.text, sql_layout(c.text, false, c.quote_close).strings), c.strings) << c.text;
    }
    // No keyword inside a string names a table; the one after it may.
    const std::string text = "SELECT 'a from b', $$ from c $$ FROM t";
    const SqlLayout layout = sql_layout(text);
    EXPECT_FALSE(keyword_may_name_table(layout, text.find("from b")));
    EXPECT_FALSE(keyword_may_name_table(layout, text.find("from c")));
    EXPECT_TRUE(keyword_may_name_table(layout, text.find("FROM t")));
}

// The body of a routine or a DO block that a dollar quote holds is SQL of
// its own between its tags (wrong before: a string, whose tables counted
// for nothing); every other dollar quote stays a string, and so does a body
// written as a '...' string.
TEST(SqlStatement, LayoutOfRoutineBodies) {
    struct Case {
        std::string text;
        std::vector<std::string> bodies;
        std::vector<std::string> strings;
        std::vector<std::string> comments;
    };
    const Case cases[] = {
        {"CREATE FUNCTION f() RETURNS void AS $body$ DELETE FROM tmp_rows; $body$ LANGUAGE sql",
         {" DELETE FROM tmp_rows; "}, {}, {}},
        {"create or replace procedure p() language plpgsql as /* c */ $$ BEGIN NULL; END $$",
         {" BEGIN NULL; END "}, {}, {"/* c */"}},
        {"DO $$ BEGIN INSERT INTO audit VALUES (1); END $$", {" BEGIN INSERT INTO audit VALUES (1); END "}, {}, {}},
        {"DO LANGUAGE plpgsql $do$ BEGIN END $do$", {" BEGIN END "}, {}, {}},
        // Beside a value: the dollar quotes of other places are strings.
        {"CREATE FUNCTION f() RETURNS text AS $$ SELECT a FROM t $$ LANGUAGE sql; SELECT $$hello from pg$$",
         {" SELECT a FROM t "}, {"$$hello from pg$$"}, {}},
        {"SELECT $$hello from pg$$", {}, {"$$hello from pg$$"}, {}},
        {"CREATE TABLE t (a text DEFAULT $$x$$); SELECT a AS $$b$$ FROM t", {}, {"$$x$$", "$$b$$"}, {}},
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql RETURN 1; SELECT 1 AS $$x$$", {}, {"$$x$$"}, {}},
        {"CREATE FUNCTION f() RETURNS void AS 'DELETE FROM old_rows' LANGUAGE sql", {}, {"'DELETE FROM old_rows'"},
         {}},
        {"ON CONFLICT DO NOTHING; SELECT $$x$$", {}, {"$$x$$"}, {}},
        // Comments and strings of a body end at its closing tag at the
        // latest; a quote it never closes opens no string; the SQL after
        // the body is read again as the text's.
        {"CREATE FUNCTION f() AS $b$ DELETE FROM t -- it's all $b$ LANGUAGE sql; SELECT 'x' FROM u",
         {" DELETE FROM t -- it's all "}, {"'x'"}, {"-- it's all "}},
        {"CREATE FUNCTION f() AS $b$ SELECT 'it''s -- no' FROM t /* c $b$; -- d",
         {" SELECT 'it''s -- no' FROM t /* c "}, {"'it'", "'s -- no'"}, {"/* c ", "-- d"}},
        {"DO $$ SELECT 'x FROM t $$; SELECT 'y' FROM u", {" SELECT 'x FROM t "}, {"'y'"}, {}},
        {"DO $$ SELECT \"x FROM t $$; SELECT 'y' FROM u", {" SELECT \"x FROM t "}, {"'y'"}, {}},
        // Nested tags: the inner quote is a string inside the body; one
        // whose closing tag lies past the body's is none.
        {"DO $outer$ BEGIN EXECUTE $inner$ DELETE FROM s $inner$; END $outer$",
         {" BEGIN EXECUTE $inner$ DELETE FROM s $inner$; END "}, {"$inner$ DELETE FROM s $inner$"}, {}},
        {"DO $a$ $b$ x $a$ $b$", {" $b$ x "}, {}, {}},
        {"DO $a$ CREATE FUNCTION g() AS $b$ x $b$; $a$", {" CREATE FUNCTION g() AS $b$ x $b$; "}, {"$b$ x $b$"}, {}},
        // Two routines, an empty body, a body never closed.
        {"CREATE FUNCTION a() AS $$ x $$; CREATE FUNCTION b() AS $$ y $$", {" x ", " y "}, {}, {}},
        {"DO $$$$", {""}, {}, {}},
        {"DO $b$ DELETE FROM t", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const SqlLayout layout = sql_layout(c.text);
        EXPECT_EQ(span_texts(c.text, layout.bodies), c.bodies) << c.text;
        EXPECT_EQ(span_texts(c.text, layout.strings), c.strings) << c.text;
        EXPECT_EQ(span_texts(c.text, layout.comments), c.comments) << c.text;
    }
    // A table keyword of a body may name a table, one of a string inside it
    // may not; the body's end ends the table's reference.
    const std::string text = "CREATE FUNCTION f() AS $b$ SELECT $$ from x $$ FROM t $b$ LANGUAGE sql";
    const SqlLayout layout = sql_layout(text);
    EXPECT_FALSE(keyword_may_name_table(layout, text.find("from x")));
    EXPECT_TRUE(keyword_may_name_table(layout, text.find("FROM t")));
    const TableKeyword from = sql_table_keywords().front();
    NameClosers closers = name_closers(text);
    EXPECT_TRUE(fits_table_reference(text, text.find("t $b$ L") + 1, from, closers, layout));
    const std::string value = "SELECT $$ from x $$ FROM t $b$ LANGUAGE sql";
    NameClosers value_closers = name_closers(value);
    EXPECT_FALSE(fits_table_reference(value, value.find("t $b$") + 1, from, value_closers, sql_layout(value)));
}

// An UPDATE right after ON or FOR is a clause (a column's or a foreign
// key's action, a lock), which names no table; each beside the statement.
TEST(SqlStatement, ClauseUpdatesNameNoTable) {
    struct Case {
        std::string text;
        bool names;  // whether its UPDATE may name a table
    };
    const Case cases[] = {
        {"add foo datetime on update CURRENT_TIMESTAMP", false},
        {"references b (id) on update cascade", false},
        {"references b (id) ON DELETE SET NULL ON /* c */ UPDATE CASCADE", false},
        {"SELECT * FROM t FOR UPDATE NOWAIT", false},
        {"SELECT * FROM t for update skip locked", false},
        {"SELECT * FROM t FOR NO KEY UPDATE SKIP LOCKED", false},
        {"SELECT * FROM t for no /* c */ key update nowait", false},
        {"SELECT * FROM t FOR KEY SHARE; UPDATE t SET a = 1", true},
        {"SELECT * FROM no_key; UPDATE t SET a = 1", true},
        {"UPDATE t SET a = 1", true},
        {"CREATE TRIGGER g AFTER INSERT ON t FOR EACH ROW UPDATE n SET c = c + 1", true},
        {"INSERT INTO t (a) VALUES (1); UPDATE u SET b = 2", true},
        {"ON CONFLICT DO UPDATE SET a = 1", true},
    };
    for (const Case& c : cases) {
        const SqlLayout layout = sql_layout(c.text);
        const std::size_t at = c.text.rfind(c.text.find("UPDATE") != npos ? "UPDATE" : "update");
        EXPECT_EQ(keyword_may_name_table(layout, at), c.names) << c.text;
    }
}

// INTO before a variable that a DECLARE section of its scope declares, and
// an UPDATE whose target is an alias its own statement's FROM or JOIN gives
// a table, name no table (wrong before: each a table); each beside the
// statement whose INTO or UPDATE names one.
TEST(SqlStatement, VariablesAndAliasesNameNoTable) {
    struct Case {
        std::string text;
        std::string keyword;  // the last one of the text is asked about
        bool names;
    };
    const Case cases[] = {
        {"CREATE FUNCTION f() RETURNS int AS $$ DECLARE n int; BEGIN SELECT count(*) INTO n FROM t; END $$", "INTO",
         false},
        {"DO $$ DECLARE a int; max_value integer := 0; BEGIN SELECT 1 INTO STRICT max_value; END $$", "INTO", false},
        {"DO $$ DECLARE n int; BEGIN INSERT INTO t VALUES (1) RETURNING id INTO n; END $$", "INTO", false},
        {"DECLARE\n  i INTEGER;\nBEGIN\n  SELECT COUNT(1) INTO i FROM user_sequences;\nEND;", "INTO", false},
        {"BEGIN DECLARE a, b INT; SELECT x, y INTO b FROM t; END", "INTO", false},
        {"DO $$ DECLARE n numeric(10, m); BEGIN SELECT 1 INTO m FROM t; END $$", "INTO", true},
        {"DO $$ DECLARE n int; BEGIN INSERT INTO n VALUES (1); END $$", "INTO", true},
        {"DO $$ DECLARE n int; BEGIN SELECT 1 INTO total FROM t; END $$", "INTO", true},
        {"DO $$ DECLARE n int; BEGIN NULL; END $$; DO $$ BEGIN SELECT 1 INTO n FROM t; END $$", "INTO", true},
        {"DECLARE @n int; SELECT * INTO n FROM t", "INTO", true},
        {"SELECT * INTO n FROM t", "INTO", true},
        {"DO $$ DECLARE n int; BEGIN SELECT 1 INTO s.n FROM t; END $$", "INTO", true},
        {"UPDATE [u] SET [u].[a] = 1 FROM [users] AS [u]", "UPDATE", false},
        {"UPDATE u SET a = 1 FROM s.users u JOIN t ON t.id = u.id", "UPDATE", false},
        {"UPDATE \"U\" SET a = 1 FROM x JOIN users AS u ON u.id = x.id", "UPDATE", false},
        {"UPDATE users SET a = 1 FROM users AS u", "UPDATE", true},
        {"UPDATE u SET a = 1; SELECT * FROM users u", "UPDATE", true},
        {"UPDATE s.u SET a = 1 FROM users u", "UPDATE", true},
        {"UPDATE u SET a = 1 FROM users WHERE x = 'FROM y u'", "UPDATE", true},
    };
    for (const Case& c : cases) {
        const SqlLayout layout = sql_layout(c.text);
        EXPECT_EQ(keyword_may_name_table(layout, c.text.rfind(c.keyword)), c.names) << c.text;
        EXPECT_TRUE(std::is_sorted(layout.other_keywords.begin(), layout.other_keywords.end())) << c.text;
    }
}

// A qualified name names its last part, quoted, bracketed or bare.
TEST(SqlStatement, LastPartOfAQualifiedName) {
    struct Case {
        std::string text;
        std::string part;
    };
    const Case cases[] = {
        {"\"public\".\"users\" u", "users"},
        {"[dbo].[users]", "users"},
        {"`shop`.`orders`", "orders"},
        {"public.users", "public.users"},
        {"public.\"users\"", "users"},
        {"\"public\".users", "users"},
        {"\"a\".\"b\".[c] WHERE", "c"},
        {"\"users\"", "users"},
        {"\"public\".", "public"},
        {"\"public\".\"users", "public"},
        {"\"public\" . users", "public"},
    };
    for (const Case& c : cases) {
        NameClosers closers = name_closers(c.text);
        const SqlName first = sql_name_at(c.text, 0, closers);
        EXPECT_EQ(last_name_part(c.text, first, closers).raw, c.part) << c.text;
    }
}

// The blanks a literal writes as escapes read as white space, every offset
// kept; other escapes stay.
TEST(SqlStatement, EscapedBlanksAsSpaces) {
    struct Case {
        std::string body;
        std::string read;
    };
    const Case cases[] = {
        {"SELECT id\\nFROM users", "SELECT id \nFROM users"},
        {"a\\r\\nb\\tc", "a   \nb  c"},
        {"users\\\\nWHERE", "users\\\\nWHERE"},
        {"a\\\\\\nb", "a\\\\ \nb"},
        {"\\\"x\\\" \\", "\\\"x\\\" \\"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped_blanks_as_spaces(c.body), c.read) << c.body;
}

// The ";"s that end statements: outside SQL strings, or after a quote never
// closed.
TEST(SqlStatement, StatementEnds) {
    struct Case {
        std::string text;
        std::vector<std::size_t> ends;
    };
    const Case cases[] = {
        {"a; b;", {1, 4}},
        {"a ';' b;", {7}},
        {"'it''s;'; x", {8}},
        {"a; 'b; c", {1, 5}},
        {"'a;' ; 'b; c", {5, 9}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(statement_ends(c.text), c.ends) << c.text;
}

TEST(SqlStatement, HostileTextsStayLinear) {
    // Many quotes each opening "WITH x (" never closed: every one is asked,
    // none reads far.
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "'WITH x (";
    EXPECT_FALSE(is_sql_statement(text));
    std::string words;
    for (int i = 0; i < 200000; ++i) words += "SELECT xfrom ";
    EXPECT_FALSE(is_sql_statement(words));
    // Each fragment form over texts that repeat its start without an end.
    std::string sub_selects;
    for (int i = 0; i < 1000000; ++i) sub_selects += "(SELECT";
    EXPECT_FALSE(is_sql_text(sub_selects));
    std::string batch;
    for (int i = 0; i < 200000; ++i) batch += "SELECT x ; WITH a AS (;";
    EXPECT_TRUE(holds_statement_after_semicolon(batch));
    std::string open_batch;
    for (int i = 0; i < 200000; ++i) open_batch += "( SELECT x;";
    EXPECT_FALSE(is_sql_text(open_batch));
    // SETs without an assignment, each asking for a quoted column never
    // closed; SELECTs without a select list.
    std::string sets = "UPDATE t";
    for (int i = 0; i < 200000; ++i) sets += " SET \"a";
    EXPECT_FALSE(is_sql_statement(sets));
    EXPECT_FALSE(holds_statement_after_semicolon("DECLARE x;" + sets));
    std::string empty_lists;
    for (int i = 0; i < 200000; ++i) empty_lists += "(SELECT FROM ";
    EXPECT_FALSE(is_sql_text(empty_lists));
    // Session batches: very many SETs before the statement, a USE whose
    // name never closes.
    std::string session;
    for (int i = 0; i < 200000; ++i) session += "SET NOCOUNT ON;";
    EXPECT_TRUE(holds_statement_after_semicolon(session + "SELECT a FROM t"));
    EXPECT_FALSE(holds_statement_after_semicolon("USE \"" + std::string(1000000, ';')));
    std::string use_batch;
    for (int i = 0; i < 200000; ++i) use_batch += "; select from t x";
    EXPECT_FALSE(holds_statement_after_semicolon("use x" + use_batch));
    std::string quotes;
    for (int i = 0; i < 1000000; ++i) quotes += "';";
    EXPECT_EQ(statement_ends(quotes).size(), 500000u);
    EXPECT_EQ(statement_ends("'" + std::string(1000000, ';')).size(), 1000000u);
    EXPECT_EQ(common_table_scopes("WITH a AS (SELECT 1) SELECT 1" + quotes).size(), 1u);
    std::string parens(1000000, '(');
    EXPECT_FALSE(is_sql_text("JOIN t ON " + parens));
    EXPECT_FALSE(is_sql_text(parens + "SELECT x"));
    // Common tables: definitions nested without end, one clause of very many
    // definitions, very many statements each with its clause, a WITH that
    // never closes its column list or its definition.
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "WITH a AS (";
    EXPECT_EQ(common_table_scopes(nested).size(), 100000u);
    std::string many = "WITH RECURSIVE";
    for (int i = 0; i < 100000; ++i) many += " t" + std::to_string(i) + " AS (SELECT * FROM t),";
    const CommonTables tables = common_tables(common_table_scopes(many + " z AS (SELECT 1) SELECT 1"));
    EXPECT_EQ(tables.scopes.size(), 100001u);
    EXPECT_TRUE(common_table_in_scope(tables, "t99999", many.size() - 1));
    std::string statements;
    for (int i = 0; i < 100000; ++i) statements += "WITH x AS (SELECT 1) SELECT * FROM x;";
    EXPECT_EQ(common_tables(common_table_scopes(statements)).scopes.size(), 100000u);
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += "WITH x (a, b AS (";
    EXPECT_TRUE(common_table_scopes(unclosed).empty());
    // Quoted names never closed, and a clause of very many quoted names.
    std::string quoted_names;
    for (int i = 0; i < 100000; ++i) quoted_names += "WITH \"x AS (";
    EXPECT_TRUE(common_table_scopes(quoted_names).empty());
    std::string quoted_list = "WITH";
    for (int i = 0; i < 100000; ++i) quoted_list += " [t" + std::to_string(i) + "] AS NOT MATERIALIZED (SELECT 1),";
    EXPECT_EQ(common_table_scopes(quoted_list + " z AS (SELECT 1) SELECT 1").size(), 100001u);
    // The layout: a million comment openers on one line, block comments
    // never closed, quotes never closed, parentheses nested without end
    // with a FROM in each, and the name after each keyword among them.
    const std::string dashes = "SELECT a FROM t " + std::string(2000000, '-');
    EXPECT_EQ(sql_layout(dashes).comments.size(), 1u);
    std::string blocks;
    for (int i = 0; i < 200000; ++i) blocks += "FROM t /* ";
    EXPECT_EQ(sql_layout(blocks).comments.size(), 1u);
    std::string opens = "\"'";
    for (int i = 0; i < 200000; ++i) opens += "FROM t -- c\n";
    EXPECT_EQ(sql_layout(opens).comments.size(), 200000u);
    std::string calls;
    for (int i = 0; i < 100000; ++i) calls += "f(YEAR FROM ";
    EXPECT_EQ(sql_layout(calls).other_keywords.size(), 100000u);
    std::string sub_queries;
    for (int i = 0; i < 100000; ++i) sub_queries += "f(SELECT a FROM t WHERE x IN (";
    EXPECT_TRUE(sql_layout(sub_queries).other_keywords.empty());
    std::string onlys;
    for (int i = 0; i < 200000; ++i) onlys += "FROM ONLY /* a */ -- b\n";
    const SqlLayout only_layout = sql_layout(onlys);
    std::size_t names = 0;
    for (std::size_t at = onlys.find("FROM"); at != npos; at = onlys.find("FROM", at + 1)) {
        names += table_name_start(onlys, at + 4, only_layout, " \t\n") > at + 4 ? 1 : 0;
    }
    EXPECT_EQ(names, 200000u);
    // Dollar quotes: very many tags never closed, very many closed ones, a
    // "$$" never closed before very many others of other tags.
    std::string tags;
    for (int i = 0; i < 100000; ++i) tags += "$t" + std::to_string(i) + "$ FROM t ";
    EXPECT_TRUE(sql_layout(tags).strings.empty());
    std::string pairs;
    for (int i = 0; i < 200000; ++i) pairs += "$$ -- a $$";
    EXPECT_EQ(sql_layout(pairs).strings.size(), 200000u);
    EXPECT_TRUE(sql_layout("$$" + std::string(1000000, '$')).strings.size() <= 500001u);
    std::string dollars(1000000, '$');
    EXPECT_EQ(sql_layout(dollars).strings.size(), 250000u);
    // A piece that begins inside a string and never closes it; quotes and
    // escapes by the million.
    EXPECT_EQ(sql_layout(std::string(1000000, 'x'), true).strings.size(), 1u);
    EXPECT_EQ(sql_layout(std::string(1000001, '\'')).strings.size(), 500000u);
    EXPECT_EQ(escaped_blanks_as_spaces(std::string(1000000, '\\')).size(), 1000000u);
    // A statement quoted after very many quotes, with very many after it.
    std::string quoted_statement = std::string(200001, '\'') + "SELECT a FROM t" + std::string(200000, '\'');
    EXPECT_EQ(sql_from_statement(quoted_statement).quote_close, 15u);
    // Locks by the hundred thousand; very many declared variables and INTOs
    // before them; very many UPDATEs whose target is an alias, in one
    // statement, and aliases given in brackets never closed.
    std::string locks = "SELECT * FROM t";
    for (int i = 0; i < 100000; ++i) locks += " FOR NO KEY UPDATE SKIP LOCKED";
    EXPECT_EQ(sql_layout(locks).other_keywords.size(), 100000u);
    std::string declared = "DO $$ DECLARE";
    for (int i = 0; i < 100000; ++i) declared += " v" + std::to_string(i) + " int;";
    declared += " BEGIN";
    for (int i = 0; i < 100000; ++i) declared += " SELECT 1 INTO v" + std::to_string(i) + " FROM t;";
    EXPECT_EQ(sql_layout(declared + " END $$").other_keywords.size(), 100000u);
    std::string update_aliases;
    for (int i = 0; i < 100000; ++i) update_aliases += "UPDATE u SET a = 1 FROM users u ";
    EXPECT_EQ(sql_layout(update_aliases).other_keywords.size(), 100000u);
    std::string open_brackets;
    for (int i = 0; i < 100000; ++i) open_brackets += "UPDATE [u SET a = 1 FROM [users AS [u ";
    EXPECT_TRUE(sql_layout(open_brackets).other_keywords.empty());
    // Leading comments by the hundred thousand; a batch of ";"s inside one
    // long comment, which no statement follows.
    std::string comments;
    for (int i = 0; i < 100000; ++i) comments += "-- c\n/* d */";
    EXPECT_TRUE(is_sql_statement(comments + "SELECT a FROM t"));
    std::string commented_batch = "SELECT 1 FROM t ";
    for (int i = 0; i < 300000; ++i) commented_batch += ";--";
    EXPECT_TRUE(holds_statement_after_semicolon(commented_batch + "\n; SELECT a FROM t"));
    // Routine bodies by the hundred thousand, each holding a quote and a
    // comment it never closes; DO blocks whose tags never close; nested
    // tags by the hundred thousand inside one body; one huge body.
    std::string routines;
    for (int i = 0; i < 100000; ++i) routines += "CREATE FUNCTION f() AS $$ SELECT 'a FROM t /* c $$;";
    const SqlLayout routine_layout = sql_layout(routines);
    EXPECT_EQ(routine_layout.bodies.size(), 100000u);
    EXPECT_EQ(routine_layout.comments.size(), 100000u);
    EXPECT_TRUE(routine_layout.strings.empty());
    std::string open_blocks;
    for (int i = 0; i < 100000; ++i) open_blocks += "DO $t" + std::to_string(i) + "$ DELETE FROM t; ";
    EXPECT_TRUE(sql_layout(open_blocks).bodies.empty());
    std::string nested_tags = "DO $o$ ";
    for (int i = 0; i < 100000; ++i) nested_tags += "$i$ FROM t $i$ $j$ ";
    const SqlLayout nested_layout = sql_layout(nested_tags + "$o$");
    EXPECT_EQ(nested_layout.bodies.size(), 1u);
    EXPECT_EQ(nested_layout.strings.size(), 100000u);
    std::string huge = "DO $$ ";
    for (int i = 0; i < 200000; ++i) huge += "DELETE FROM t -- c\n'x' ";
    EXPECT_EQ(sql_layout(huge + "$$").comments.size(), 200000u);
}

}  // namespace
}  // namespace tarnwick
