#include "extractors/data_entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/build.h"
#include "extractors/output_qnames.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 3;
constexpr NodeId module_id = 42;
using Names = std::vector<std::string>;

// The text as the body of a Python triple-quoted string.
std::string in_python_string(const std::string& sql) { return "q = \"\"\"" + sql + "\n\"\"\"\n"; }

TEST(DataSources, TableCases) {
    struct Case {
        std::string text;
        Names sources;
    };
    const Case cases[] = {
        {"import psycopg\nconst c = pg.connect()", {"data_source:postgres"}},
        {"Redis redis.get", {"data_source:redis"}},
        {"redis REDIS", {}},
        {"npg.x", {}},  // not a word of its own
        {"SQLite", {}},
        {"sqlite3", {"data_source:sqlite"}},
        // Table order, not text order.
        {"import sqlalchemy\nimport sqlite3", {"data_source:sqlite", "data_source:sqlalchemy"}},
        {"s3 = boto3.client('s3'); import smtplib; new Resend(k)",
         {"data_source:s3", "data_source:smtp", "data_source:resend"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(extract_data_sources(c.text, "python", module_id, repo)), c.sources) << c.text;
    }
}

// A source is named by its word standing as a word of its own in code or a
// literal; licence headers and other comments name none.
TEST(DataSources, WordsOutsideCommentsOnly) {
    struct Case {
        std::string language;
        std::string text;
        Names sources;
    };
    const Case cases[] = {
        // Licence headers and a citation in comments.
        {"c_cpp", "/*\n * Copyright (c) 2021, Redis Hosting Ltd\n * Redistribution and use in source and binary forms\n */\n"
                  "int main(void) { return 0; }\n",
         {}},
        {"c_cpp", "/* See Knuth's TAOCP 3rd Ed., Vol. 2, pg. 17 for details. */\nstatic int prng;\n", {}},
        {"c_cpp", "// uses Redis\nint f(void) { return redisConnect(h, p) != 0; }\n", {}},
        {"c_cpp", "#include <hiredis.h>\nconst char *banner = \"Redis ver. \";\n", {"data_source:redis"}},
        {"python", "# import redis\nimport os\n", {}},
        {"python", "import redis\nclient = redis.Redis(host=\"cache\")\n", {"data_source:redis"}},
        {"python", "client = redis.from_url(\"redis://cache:6379/0\")\n", {"data_source:redis"}},
        {"ruby", "# ActiveRecord::Base is the parent\nclass Money; end\n", {}},
        {"ruby", "class User < ActiveRecord::Base\nend\n", {"data_source:activerecord"}},
        {"rust", "/// Keeps sessions in Redis.\nfn keep() {}\n", {}},
        // A character literal holding a double quote opens no string, so the
        // comment after it is seen as one.
        {"rust", "let q = '\"'; // Redis\nfn f<'a>(x: &'a str) {}\n", {}},
        {"rust", "let q = '\"'; let c = redis::Client::open(url)?; Redis::new()", {"data_source:redis"}},
        // Whole words: prose and longer words hold none.
        {"python", "\"\"\"See TAOCP, pg. 17.\"\"\"\n", {}},
        {"python", "NOTE = \"Microsoft Visual C++ Redistributable\"\n", {}},
        {"python", "from sympy.physics.mechanics import PrismaticJoint\n", {}},
        {"typescript", "const prisma = new PrismaClient();\n", {"data_source:prisma"}},
        {"ruby", "cover_gif = cover_jpg.sub(/jpg$/, \"gif\")\n", {}},
        {"typescript", "const pool = new pg.Pool();\n", {"data_source:postgres"}},
        {"typescript", "const c = createRedisClient(); const s = new CRTS3Client();",
         {"data_source:redis", "data_source:s3"}},
        // The relatives of a library keep its name.
        {"python", "import pymysql\nconn = pymysql.connect(host=h)\n", {"data_source:mysql"}},
        {"php", "$dsn = 'memcached://localhost';\n", {"data_source:memcached"}},
        {"elixir", "Req.post!(\"https://api.postmarkapp.com/email\", body)\n", {"data_source:postmark"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(extract_data_sources(c.text, c.language, module_id, repo)), c.sources)
            << c.language << ": " << c.text;
    }
}

// Elixir's documentation attributes read like comments: a data-source word
// in them names no source; the same word in code does.
TEST(DataSources, ElixirDocumentationIsNoCode) {
    struct Case {
        std::string text;
        Names sources;
    };
    const Case cases[] = {
        {"defmodule Store do\n  @moduledoc \"\"\"\n  Keeps rows in sqlite or Redis.\n  \"\"\"\nend\n", {}},
        {"defmodule Store do\n  @doc \"Reads the sqlite file.\"\n  def read, do: :ok\nend\n", {}},
        {"defmodule Store do\n  @moduledoc ~S\"\"\"\n  Uses sqlite.\n  \"\"\"\nend\n", {}},
        {"@typedoc \"\"\"\nA Redis key.\n\"\"\"\n@type key :: String.t()\n", {}},
        {"defmodule MyApp.Repo do\n  use Ecto.Repo, otp_app: :my_app, adapter: Ecto.Adapters.SQLite3\nend\n",
         {"data_source:ecto"}},
        {"config :my_app, MyApp.Repo, database: \"priv/sqlite_dev.db\"\n", {"data_source:sqlite"}},
        {"@moduledoc \"\"\"\nUses sqlite.\n\"\"\"\n@db_path \"data/sqlite.db\"\n", {"data_source:sqlite"}},
        {"@moduledoc false\ndef open, do: Redis.start_link()\n", {"data_source:redis"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(extract_data_sources(c.text, "elixir", module_id, repo)), c.sources) << c.text;
    }
    // Other languages keep their literals as code.
    EXPECT_EQ(output_qnames(extract_data_sources("@doc \"sqlite\"", "ruby", module_id, repo)),
              Names{"data_source:sqlite"});
}

TEST(DataSources, KindsAndEdges) {
    const ExtractorOutput output = extract_data_sources("Elasticsearch Memcached postmark", "python", module_id, repo);
    const std::vector<std::pair<std::string, NodeKind>> expected{
        {"data_source:memcached", node_kind::CACHE},
        {"data_source:elasticsearch", node_kind::SEARCH_INDEX},
        {"data_source:postmark", node_kind::EMAIL_SERVICE}};
    ASSERT_EQ(output.nodes.size(), expected.size());
    ASSERT_EQ(output.edges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const NodeId id = node_id("code", repo, expected[i].second, expected[i].first);
        EXPECT_EQ(output.nodes[i], (Node{id, repo, Confidence::Medium, {}}));
        EXPECT_EQ(output.nav.kinds.at(id), expected[i].second);
        EXPECT_EQ(output.nav.parents.at(id), module_id);
        EXPECT_EQ(output.edges[i], (Edge{module_id, id, edge_category::ACCESSES_DATA, Confidence::Medium}));
    }
    EXPECT_EQ(output.nav.names.at(output.nodes[0].id), "memcached");
}

// One text of a language and the entities the extractor finds in it.
struct EntityCase {
    std::string language;
    std::string text;
    Names entities;
};

void expect_entities(std::span<const EntityCase> cases) {
    for (const EntityCase& c : cases) {
        EXPECT_EQ(output_qnames(extract_data_entities(c.text, c.language, module_id, repo)), c.entities)
            << c.language << ": " << c.text;
    }
}

TEST(DataEntities, SqlCases) {
    struct Case {
        std::string text;
        Names entities;
    };
    const Case cases[] = {
        {"SELECT id FROM users u JOIN orders o ON u.id = o.user_id", {"data_entity:sql:users", "data_entity:sql:orders"}},
        {"select * from public.accounts", {"data_entity:sql:accounts"}},
        {"SELECT * FROM \"Users\"", {"data_entity:sql:Users"}},
        {"SELECT * FROM [dbo].[Orders]", {"data_entity:sql:Orders"}},
        {"SELECT * FROM `logs`", {"data_entity:sql:logs"}},
        {"SELECT * FROM 'users'", {}},
        {"update users set x = 1", {"data_entity:sql:users"}},
        {"q = 'FROM users'", {}},  // no gate phrase
        {"select a FROM Where, b from select, c from x.null, d From exists", {}},
        {"select 1 FROM\n\t users", {"data_entity:sql:users"}},
        {"select 1 FROM\r\nusers", {}},  // a carriage return is not skipped
        {"select 1 FROMusers, xFROM t, FROM", {}},  // no boundary, or not followed by a blank
        {"select 1 from a.", {}},
        {"select 1 FrOm mixed", {"data_entity:sql:mixed"}},
        // Per keyword: every FROM name before every JOIN, INTO and UPDATE name.
        {"INSERT INTO log SELECT * FROM src; UPDATE t SET a = 1; JOIN j",
         {"data_entity:sql:src", "data_entity:sql:j", "data_entity:sql:log", "data_entity:sql:t"}},
        {"select 1 from \"  spaced  \"", {"data_entity:sql:spaced"}},
        {"select 1 from \"unclosed name", {}},
        {"select 1 from [" + std::string(129, 'a') + "]", {}},
        {"select 1 from [" + std::string(128, 'a') + "]", {"data_entity:sql:" + std::string(128, 'a')}},
        {"select 1 from 2024, this", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(extract_data_entities(in_python_string(c.text), "python", module_id, repo)),
                  c.entities)
            << c.text;
    }
}

// Table names come only from SQL text inside the literals of the file's
// language: comments, imports and code that read like SQL give nothing, and
// an SQL keyword is never a table.
TEST(DataEntities, SqlOnlyInsideStringLiterals) {
    const EntityCase cases[] = {
        // Wrong before: a comment and an import read as statements.
        {"python", "# select the rows from the typing module\nfrom unittest.mock import patch\n", {}},
        {"python", "from os import path\nq = \"SELECT * FROM orders\"\n", {"data_entity:sql:orders"}},
        {"python", "q = '''\nSELECT id\nFROM accounts\n'''\n", {"data_entity:sql:accounts"}},
        {"python", "q = 'select 1'  # then delete from audit\n", {}},
        {"python", "q = \"SELECT * FROM \" + table  # from users\n", {}},
        {"typescript", "// select from cache\nconst q = `SELECT * FROM orders WHERE id = ${id}`;", {"data_entity:sql:orders"}},
        {"typescript", "/* select * from hidden */ const q = 'select * from shown';", {"data_entity:sql:shown"}},
        {"go", "rows, _ := db.Query(`SELECT name FROM users`) // insert into nothing", {"data_entity:sql:users"}},
        {"java", "String q = \"\"\"\n    SELECT o FROM Owner o\n    \"\"\";", {"data_entity:sql:Owner"}},
        {"ruby", "# select from comments\nsql = 'SELECT *\n FROM line_items'", {"data_entity:sql:line_items"}},
        {"php", "$q = 'SELECT * FROM posts'; # from comments\n// join nothing", {"data_entity:sql:posts"}},
        {"rust", "let q = \"SELECT * FROM orders\"; fn f<'a>(x: &'a str) {} // from here", {"data_entity:sql:orders"}},
        {"clojure", "; select from comment\n(def q \"SELECT * FROM events\")", {"data_entity:sql:events"}},
        // An escaped quote does not end the literal.
        {"python", "q = \"SELECT \\\"x\\\" FROM t1 JOIN t2\"", {"data_entity:sql:t1", "data_entity:sql:t2"}},
        // An unclosed quote opens nothing.
        {"python", "x = \"select\nfrom os import path", {}},
        // Prose in a literal is no SQL, even in a file that holds some.
        {"python", "def f():\n    \"\"\"Take the rows from the cache.\"\"\"\n    q = \"select * from t\"",
         {"data_entity:sql:t"}},
        {"python", "log('read from disk'); q = \"select 1\"", {}},
        // A statement split over literals: the pieces that begin with a clause.
        {"java", "String q = \"SELECT o.id \" +\n  \" FROM owners o \" +\n  \"JOIN pets p ON p.owner = o.id\";",
         {"data_entity:sql:owners", "data_entity:sql:pets"}},
        // SQL keywords are never tables.
        {"python", "q = \"SELECT * FROM (SELECT 1) AS x\"; r = \"select * from offset\"", {}},
        {"python", "q = \"INSERT INTO call VALUES (1); SELECT a FROM is; UPDATE Having SET a = 1\"", {}},
    };
    expect_entities(cases);
}

// A table comes only from a literal that is an SQL statement (or a piece of
// one split over joined literals): a log or an error message that holds
// "from" or "update" names none, in any language.
TEST(DataEntities, SqlTablesOnlyFromStatements) {
    const std::string sql = "q := \"SELECT 1 FROM dual\"\n";  // a statement elsewhere in the file
    const EntityCase cases[] = {
        {"go", sql + "return errors.New(\"No Update defined\")", {"data_entity:sql:dual"}},
        {"go", sql + "log.Printf(\"update this version constraint\")", {"data_entity:sql:dual"}},
        {"go", sql + "panic(\"Delete from uninitialized collections.Map\")", {"data_entity:sql:dual"}},
        {"go", sql + "return fmt.Errorf(\"failed to read the lock from state\")", {"data_entity:sql:dual"}},
        {"go", sql + "return fmt.Errorf(\"reading backend from config\")", {"data_entity:sql:dual"}},
        {"c_cpp", "const char *q = \"select 1\";\nfprintf(stderr, \"Error reading from socket, check server logs\");", {}},
        {"c_cpp", "const char *q = \"select 1\";\nputs(\"unexpected result from test\");\nputs(\"update is incorrect, set it again\");",
         {}},
        // The statements beside them, in both letter cases, with aliases,
        // joins, over several lines and over concatenated literals.
        {"go", "db.Query(\"SELECT o.id FROM orders o JOIN items AS i ON i.order_id = o.id\")",
         {"data_entity:sql:orders", "data_entity:sql:items"}},
        {"go", "db.Query(\"select o.id from orders o join items as i on i.order_id = o.id\")",
         {"data_entity:sql:orders", "data_entity:sql:items"}},
        {"go", "db.Exec(`\n    UPDATE accounts\n    SET balance = 0\n    WHERE id = $1`)", {"data_entity:sql:accounts"}},
        {"python", "q = (\"SELECT * \"\n     \"FROM owners \"\n     \"WHERE id = %s\")", {"data_entity:sql:owners"}},
        {"java", "String q = \"SELECT \" + columns + \" FROM pets p\" +\n  \" JOIN owners o ON o.id = p.owner\";",
         {"data_entity:sql:pets", "data_entity:sql:owners"}},
        {"php", "$q = 'SELECT * ' . 'FROM sessions WHERE expired = 1';", {"data_entity:sql:sessions"}},
        {"go", "q := \"SELECT * \"\nq += \"FROM carts c \"\nq += \"JOIN lines l ON l.cart = c.id\"",
         {"data_entity:sql:carts", "data_entity:sql:lines"}},
        {"php", "$q = 'SELECT *';\n$q .= ' FROM tags';", {"data_entity:sql:tags"}},
        {"python", "q = \"(SELECT id FROM audit_log)\"", {"data_entity:sql:audit_log"}},
        {"python", "c.execute(\"CREATE VIEW article_view AS SELECT headline \"\n          \"from article;\")",
         {"data_entity:sql:article"}},
        {"python", "reset = \"\"\"\nDECLARE\n    i integer;\nBEGIN\n    SELECT COUNT(1) INTO i FROM user_sequences;\nEND;\n\"\"\"",
         {"data_entity:sql:user_sequences"}},
        {"python", "q = \"WITH recent AS (SELECT id FROM orders) SELECT * FROM recent r JOIN users u ON u.id = r.id\"",
         {"data_entity:sql:orders", "data_entity:sql:users"}},
        // A clause piece far from a statement, or after one that ended, is prose.
        {"python", "label = \"Select a file\"\nhint = \"from config\"", {}},
        {"typescript", "const q = \"SELECT 1\"; const msg = \"FROM config\";", {}},
    };
    expect_entities(cases);
}

// A name the statement's own WITH clause defines is no table of that
// statement (wrong before: each gave a table); each beside a real table of
// the same statement, which stays, as do the tables inside each definition.
TEST(DataEntities, CommonTableNamesAreNoTables) {
    const EntityCase cases[] = {
        {"python", "q = 'WITH popular_posts AS (SELECT * FROM posts WHERE score > 10) SELECT * FROM popular_posts'",
         {"data_entity:sql:posts"}},
        {"python", "q = 'SELECT * FROM popular_posts JOIN posts ON posts.id = popular_posts.id'",
         {"data_entity:sql:popular_posts", "data_entity:sql:posts"}},
        {"ruby",
         "sql = <<~SQL\n  WITH RECURSIVE tree(id) AS (\n    SELECT id FROM nodes WHERE parent_id IS NULL\n"
         "    UNION ALL SELECT n.id FROM nodes n JOIN tree t ON n.parent_id = t.id\n  )\n  SELECT * FROM tree\nSQL\n",
         {"data_entity:sql:nodes"}},
        // Several definitions: a later one reads an earlier one; the main
        // statement joins a real table.
        {"php",
         "$q = 'WITH a AS (SELECT * FROM orders), b AS (SELECT * FROM a JOIN lines ON lines.o = a.id) "
         "SELECT * FROM b JOIN users ON users.id = b.u';",
         {"data_entity:sql:orders", "data_entity:sql:lines", "data_entity:sql:users"}},
        // A definition named after the table it reads: the table inside it
        // stays; one that reads itself without RECURSIVE (SQL Server,
        // SQLite) joins its two parts with UNION.
        {"python", "q = 'WITH orders AS (SELECT * FROM orders WHERE paid) SELECT * FROM orders o'",
         {"data_entity:sql:orders"}},
        {"python",
         "q = \"\"\"\nWITH tables AS (\n    SELECT %s name\n    UNION\n    SELECT sqlite_master.name\n    FROM sqlite_master\n"
         "    JOIN tables ON (sql REGEXP %s || tables.name || %s)\n) SELECT name FROM tables;\n\"\"\"",
         {"data_entity:sql:sqlite_master"}},
        // A qualified name, and the same name in the next statement, are tables.
        {"python", "q = 'WITH x AS (SELECT 1) SELECT * FROM public.x'", {"data_entity:sql:x"}},
        {"python", "q = 'WITH x AS (SELECT 1) SELECT * FROM y; DELETE FROM x'", {"data_entity:sql:y", "data_entity:sql:x"}},
        // A statement over concatenated pieces: the definition's name is no
        // table in the pieces that go on from it.
        {"python",
         "q = ('WITH RECURSIVE tree AS ('\n     'SELECT id FROM nodes UNION ALL SELECT n.id FROM nodes n JOIN tree t ON t.id = n.p'\n"
         "     ') SELECT * FROM tree')",
         {"data_entity:sql:nodes"}},
        {"python", "q = 'WITH recent AS (SELECT id FROM orders) ' + 'SELECT * FROM recent'\nr = 'SELECT * FROM recent'",
         {"data_entity:sql:orders", "data_entity:sql:recent"}},
        // A ";" inside an SQL string ends no statement (wrong before: the
        // name after it was a table); one outside does.
        {"python", "q = \"WITH recent AS (SELECT id FROM orders) SELECT ';' AS s, r.id FROM recent r\"",
         {"data_entity:sql:orders"}},
        {"python", "q = \"WITH recent AS (SELECT id FROM orders) SELECT 1; SELECT r.id FROM recent r\"",
         {"data_entity:sql:orders", "data_entity:sql:recent"}},
        {"python", "q = \"WITH recent AS (SELECT id FROM orders) \" + \"SELECT ';' AS s FROM recent\"",
         {"data_entity:sql:orders"}},
        {"python", "q = \"WITH recent AS (SELECT id FROM orders WHERE note = 'a;b') SELECT * FROM recent\"",
         {"data_entity:sql:orders"}},
    };
    expect_entities(cases);
}

// Comments count as white space between a table name and the words after
// it, and the words inside them name no table (wrong before: no table at
// all); PostgreSQL's ONLY is no table (wrong before: `ONLY`). Each beside
// the plain statement.
TEST(DataEntities, SqlCommentsAndOnlyAroundTableNames) {
    const EntityCase cases[] = {
        {"python", "q = 'SELECT id FROM users -- x'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT id FROM users'", {"data_entity:sql:users"}},
        {"python", "q = '''SELECT id\nFROM users  -- note\nWHERE id = 1'''", {"data_entity:sql:users"}},
        {"python", "q = '''SELECT id\nFROM users\nWHERE id = 1'''", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT id FROM users /* t */ WHERE id = 1'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT id FROM users WHERE id = 1'", {"data_entity:sql:users"}},
        {"python", "q = 'UPDATE t /* c */ SET a = 1'", {"data_entity:sql:t"}},
        {"python", "q = 'UPDATE t SET a = 1'", {"data_entity:sql:t"}},
        {"python", "q = 'DELETE FROM t -- c'", {"data_entity:sql:t"}},
        {"python", "q = 'DELETE FROM t'", {"data_entity:sql:t"}},
        {"go", "q := `SELECT o.id FROM orders o -- paid\nJOIN items i ON i.o = o.id`",
         {"data_entity:sql:orders", "data_entity:sql:items"}},
        {"go", "q := `SELECT o.id FROM orders o\nJOIN items i ON i.o = o.id`",
         {"data_entity:sql:orders", "data_entity:sql:items"}},
        // A comment between the keyword and the name; one unclosed runs to
        // the end; the words inside a comment name nothing; "--" inside an
        // SQL string is no comment.
        {"python", "q = 'SELECT id FROM /* main */ users'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT id FROM users /* open'", {"data_entity:sql:users"}},
        {"python", "q = '''SELECT id FROM users -- from cache\nWHERE id = 1'''", {"data_entity:sql:users"}},
        {"python", "q = \"SELECT id FROM users WHERE note = '-- x' AND id IN (SELECT u FROM bans)\"",
         {"data_entity:sql:users", "data_entity:sql:bans"}},
        // ONLY reads the table without its children.
        {"python", "q = 'SELECT * FROM ONLY orders'", {"data_entity:sql:orders"}},
        {"python", "q = 'SELECT * FROM orders'", {"data_entity:sql:orders"}},
        {"python", "q = 'UPDATE ONLY orders SET paid = 1'", {"data_entity:sql:orders"}},
        {"python", "q = 'UPDATE orders SET paid = 1'", {"data_entity:sql:orders"}},
        {"python", "q = 'DELETE FROM ONLY \"orders\" WHERE id = 1'", {"data_entity:sql:orders"}},
        {"python", "q = 'DELETE FROM \"orders\" WHERE id = 1'", {"data_entity:sql:orders"}},
        {"python", "q = 'SELECT * FROM only WHERE id = 1'", {"data_entity:sql:only"}},
    };
    expect_entities(cases);
}

// Names that are no tables (wrong before: each was one): a WITH name quoted,
// bracketed or defined AS [NOT] MATERIALIZED, and the FROM inside a
// function's parentheses or after DISTINCT. Each beside the plain statement;
// the tables inside each definition and each subquery stay.
TEST(DataEntities, CommonTablesAndFunctionArgumentsAreNoTables) {
    const EntityCase cases[] = {
        {"python", "q = 'WITH \"r\" AS (SELECT * FROM posts) SELECT * FROM \"r\"'", {"data_entity:sql:posts"}},
        {"python", "q = 'WITH `r` AS (SELECT * FROM posts) SELECT * FROM `r`'", {"data_entity:sql:posts"}},
        {"python", "q = 'WITH [r] AS (SELECT * FROM posts) SELECT * FROM [r]'", {"data_entity:sql:posts"}},
        {"python", "q = 'WITH r AS MATERIALIZED (SELECT * FROM posts) SELECT * FROM r'", {"data_entity:sql:posts"}},
        {"python", "q = 'WITH r AS NOT MATERIALIZED (SELECT * FROM posts) SELECT * FROM r'",
         {"data_entity:sql:posts"}},
        {"python", "q = 'WITH r AS (SELECT * FROM posts) SELECT * FROM r'", {"data_entity:sql:posts"}},
        {"python", "q = 'SELECT * FROM \"r\"'", {"data_entity:sql:r"}},
        {"php", "$q = 'SELECT EXTRACT(YEAR FROM CURRENT_DATE) AS y FROM orders';", {"data_entity:sql:orders"}},
        {"php", "$q = 'select * from \"posts\" where extract(day from \"created_at\") = ?';",
         {"data_entity:sql:posts"}},
        {"python", "q = \"SELECT SUBSTRING(name FROM 2), TRIM(LEADING 'x' FROM name) FROM users\"",
         {"data_entity:sql:users"}},
        {"python", "q = 'SELECT a FROM t WHERE a IS DISTINCT FROM b'", {"data_entity:sql:t"}},
        {"python", "q = 'SELECT a FROM t WHERE a = b'", {"data_entity:sql:t"}},
        // Subqueries inside parentheses, a function's among them, keep
        // their tables.
        {"python", "q = 'SELECT EXTRACT(YEAR FROM (SELECT MAX(d) FROM events)) FROM orders'",
         {"data_entity:sql:events", "data_entity:sql:orders"}},
        {"python", "q = 'SELECT * FROM t WHERE id = ANY(SELECT id FROM bans) AND x IN (SELECT y FROM z)'",
         {"data_entity:sql:t", "data_entity:sql:bans", "data_entity:sql:z"}},
        {"python", "q = 'SELECT ARRAY(SELECT id FROM tags), (SELECT count(*) FROM pets) FROM owners'",
         {"data_entity:sql:tags", "data_entity:sql:pets", "data_entity:sql:owners"}},
    };
    expect_entities(cases);
}

// A key of a Ruby `.with(` or `.with_recursive(` call names a common table
// for the query fragments of its file (wrong before: a table); a real table
// of the same file stays, and the same name in a file without the call is a
// table.
TEST(DataEntities, RubyWithKeysNameCommonTables) {
    const EntityCase cases[] = {
        {"ruby",
         "Post.with(posts_with_tags: Post.where(\"tags_count > ?\", 0))\n"
         "  .joins(\"JOIN posts_with_tags ON posts_with_tags.id = posts.id\")\n"
         "Post.joins(\"INNER JOIN authors ON authors.id = posts.author_id\")",
         {"data_entity:sql:authors"}},
        {"ruby", "Post.joins(\"JOIN posts_with_tags ON posts_with_tags.id = posts.id\")",
         {"data_entity:sql:posts_with_tags"}},
        {"ruby",
         "Company.with_recursive(top_companies_and_children: [Company.where(firm_id: nil), "
         "Company.joins(\"JOIN top_companies_and_children ON firm_id = top_companies_and_children.id\")])",
         {}},
        {"ruby",
         "Post.with({ \"popular_posts\" => Post.where(\"views > 100\"), :recent => x })\n"
         "  .joins(\"JOIN popular_posts ON popular_posts.id = posts.id \"\n"
         "         \"JOIN comments ON comments.post_id = posts.id\")\n"
         "  .joins(\"JOIN recent ON recent.id = posts.id\")",
         {"data_entity:sql:comments"}},
        // A key in a comment or a literal, a call of another name, and a
        // qualified name define nothing.
        {"ruby", "# Post.with(popular_posts: x)\nPost.find_by_sql(\"SELECT * FROM popular_posts\")",
         {"data_entity:sql:popular_posts"}},
        {"ruby", "Post.within(popular_posts: x)\nPost.find_by_sql(\"SELECT * FROM popular_posts\")",
         {"data_entity:sql:popular_posts"}},
        {"ruby", "Post.with(popular_posts: x)\nPost.find_by_sql(\"SELECT * FROM blog.popular_posts\")",
         {"data_entity:sql:popular_posts"}},
    };
    expect_entities(cases);
}

// A quoted or bracketed name qualified by its schema names its table, as
// the bare qualified name does (wrong before: the schema, or nothing for a
// bare schema before a quoted table); each beside the bare name.
TEST(DataEntities, QuotedQualifiedNamesNameTheirTable) {
    const EntityCase cases[] = {
        {"python", "q = 'SELECT * FROM \"public\".\"users\"'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT * FROM public.users'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT * FROM [dbo].[users] WHERE id = 1'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT * FROM dbo.users WHERE id = 1'", {"data_entity:sql:users"}},
        {"php", "$q = 'select * from `shop`.`orders` as `o`';", {"data_entity:sql:orders"}},
        {"php", "$q = 'select * from shop.orders as o';", {"data_entity:sql:orders"}},
        {"python", "q = 'SELECT * FROM public.\"users\"'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT * FROM \"public\".users'", {"data_entity:sql:users"}},
        {"python", "q = 'SELECT * FROM \"users\"'", {"data_entity:sql:users"}},
        {"go", "db.Query(`SELECT * FROM \"app\".\"public\".\"users\" u JOIN \"public\".\"orders\" o ON o.u = u.id`)",
         {"data_entity:sql:users", "data_entity:sql:orders"}},
        {"java", "String q = \"INSERT INTO [dbo].[log] (a) VALUES (1)\";", {"data_entity:sql:log"}},
        {"java", "String q = \"UPDATE [dbo].[users] SET a = 1\";", {"data_entity:sql:users"}},
        // A qualified name is no common table's: the WITH name stays hidden
        // only bare.
        {"python", "q = 'WITH users AS (SELECT 1) SELECT * FROM \"public\".\"users\" JOIN users ON 1 = 1'",
         {"data_entity:sql:users"}},
        // A part left open or missing names nothing.
        {"python", "q = 'SELECT * FROM \"public\".'", {}},
        {"python", "q = 'SELECT * FROM \"public\".\"users'", {}},
    };
    expect_entities(cases);
}

// Text inside an SQL string is a value (wrong before: its words named
// tables, and a "--" inside a dollar-quoted body hid the tables after it);
// each beside the statement whose table stands outside the string.
TEST(DataEntities, SqlStringsAreValues) {
    const EntityCase cases[] = {
        {"python", "q = \"SELECT 'hello world from pg'\"", {}},
        {"python", "q = \"SELECT 'hello world' FROM pg\"", {"data_entity:sql:pg"}},
        {"python", "q = \"SELECT id FROM users WHERE note = 'moved from archive'\"", {"data_entity:sql:users"}},
        {"python", "q = \"SELECT id FROM users WHERE note = 'it''s from archive'\"", {"data_entity:sql:users"}},
        {"php", "$q = \"UPDATE jobs SET note = 'update from cron' WHERE id = 1\";", {"data_entity:sql:jobs"}},
        {"python",
         "q = '''CREATE FUNCTION f() RETURNS int AS $$ SELECT 1 -- x $$ LANGUAGE sql; SELECT * FROM orders'''",
         {"data_entity:sql:orders"}},
        {"python", "q = '''CREATE FUNCTION f() RETURNS int AS $$ SELECT 1 $$ LANGUAGE sql; SELECT * FROM orders'''",
         {"data_entity:sql:orders"}},
        {"go",
         "db.Exec(`CREATE FUNCTION f() RETURNS void AS $body$ DELETE FROM tmp -- all\n$body$ LANGUAGE sql;\n"
         "SELECT * FROM orders`)",
         {"data_entity:sql:tmp", "data_entity:sql:orders"}},
        // A positional parameter or a "$" glued to a name opens no string;
        // neither does a dollar quote never closed.
        {"go", "db.Query(`SELECT * FROM orders WHERE id = $1 AND t = $2`)", {"data_entity:sql:orders"}},
        {"python", "q = 'SELECT a$b$ FROM orders WHERE c = 1'", {"data_entity:sql:orders"}},
        {"python", "q = 'SELECT $$ FROM orders'", {"data_entity:sql:orders"}},
        // A statement built around a value: each piece after an open quote
        // begins inside the string, so the SQL between the values keeps its
        // tables, and the words of a value name none.
        {"python",
         "q = \"SELECT * FROM t WHERE a = '\" + v + \"' AND b IN (SELECT c FROM d WHERE e = '\" + w + \"')\"",
         {"data_entity:sql:t", "data_entity:sql:d"}},
        {"java", "String q = \"SELECT * FROM t WHERE a = '\" + v + \" from x' AND b = 1\";", {"data_entity:sql:t"}},
        {"java", "String q = \"SELECT * FROM t WHERE a = \" + v + \" AND b IN (SELECT c FROM x)\";",
         {"data_entity:sql:t", "data_entity:sql:x"}},
        // A message that shows the statement it ran in quotes keeps it.
        {"python", "out = \"Raw SQL operation -> ['SELECT * FROM migrations_book']\"",
         {"data_entity:sql:migrations_book"}},
    };
    expect_entities(cases);
}

// The body of a PostgreSQL routine or DO block is SQL that runs: its tables
// count (wrong before: none, read as a string), while a dollar quote
// elsewhere, a string inside the body and a body written the old way as a
// '...' string stay values.
TEST(DataEntities, RoutineBodiesNameTheirTables) {
    // A statement first that makes the literal SQL, as a migration's batch.
    const std::string table = "CREATE TABLE t (a int); ";
    const EntityCase cases[] = {
        {"python",
         "q = '''" + table +
             "CREATE FUNCTION f() RETURNS void AS $body$ DELETE FROM tmp_rows; $body$ LANGUAGE sql'''",
         {"data_entity:sql:tmp_rows"}},
        {"python",
         "q = '''" + table +
             "CREATE OR REPLACE FUNCTION f() RETURNS text AS $$ SELECT name FROM users $$ LANGUAGE sql;\n"
             "SELECT $$hello from pg$$'''",
         {"data_entity:sql:users"}},
        {"python", "q = '''SELECT $$hello from pg$$ FROM greetings'''", {"data_entity:sql:greetings"}},
        {"go", "db.Exec(`" + table + "DO $$ BEGIN INSERT INTO audit (a) VALUES (1); END $$`)",
         {"data_entity:sql:audit"}},
        {"go", "db.Exec(`" + table + "DO LANGUAGE plpgsql $do$ BEGIN UPDATE totals SET n = 0; END $do$`)",
         {"data_entity:sql:totals"}},
        // A "--" and a "'" inside the body end with it: the table after the
        // body still counts, and so does the one before the comment.
        {"go",
         "db.Exec(`" + table +
             "CREATE FUNCTION f() RETURNS void AS $body$ DELETE FROM tmp WHERE note = 'it''s from x' -- all\n"
             "$body$ LANGUAGE sql;\nSELECT * FROM orders`)",
         {"data_entity:sql:tmp", "data_entity:sql:orders"}},
        {"java",
         "String q = \"" + table +
             "CREATE FUNCTION f() RETURNS void AS $b$ DELETE FROM tmp -- it's all $b$ LANGUAGE sql; "
             "SELECT * FROM orders\";",
         {"data_entity:sql:tmp", "data_entity:sql:orders"}},
        // Nested tags: the inner quote is a string inside the body.
        {"python",
         "q = '''" + table +
             "DO $outer$ BEGIN EXECUTE $inner$ DELETE FROM staged $inner$; UPDATE totals SET n = 0; END $outer$'''",
         {"data_entity:sql:totals"}},
        {"python",
         "q = \"\"\"" + table + "CREATE FUNCTION f() RETURNS void AS 'DELETE FROM old_rows' LANGUAGE sql\"\"\"",
         {}},
    };
    expect_entities(cases);
}

// An UPDATE right after ON or FOR is a clause of a column, a foreign key or
// a lock (wrong before: the word after it was a table); each beside the
// statement, whose table stays.
TEST(DataEntities, ClauseUpdatesNameNoTable) {
    const EntityCase cases[] = {
        {"php", "$q = 'alter table `t` add `foo` datetime on update CURRENT_TIMESTAMP';", {}},
        {"php", "$q = 'update `t` set `foo` = CURRENT_TIMESTAMP';", {"data_entity:sql:t"}},
        {"php", "$q = 'create table a (b_id int, foreign key (b_id) references b (id) on update cascade)';", {}},
        {"php", "$q = 'create table a (b_id int, foreign key (b_id) references b (id) on delete cascade)';", {}},
        {"php",
         "$q = 'alter table a add constraint f foreign key (b) references b (id) "
         "on delete set null on update no action';",
         {}},
        {"python", "q = 'SELECT * FROM accounts FOR UPDATE NOWAIT'", {"data_entity:sql:accounts"}},
        {"python", "q = 'SELECT * FROM accounts a FOR UPDATE OF a SKIP LOCKED'", {"data_entity:sql:accounts"}},
        {"python", "q = 'SELECT * FROM accounts FOR UPDATE'", {"data_entity:sql:accounts"}},
        {"python",
         "q = 'CREATE TABLE t (a int); CREATE TRIGGER g AFTER INSERT ON t FOR EACH ROW UPDATE totals SET n = n + 1'",
         {"data_entity:sql:totals"}},
        {"python", "q = 'INSERT INTO t (a) VALUES (1) ON CONFLICT (a) DO UPDATE SET a = 2'", {"data_entity:sql:t"}},
    };
    expect_entities(cases);
}

// A statement quoted inside a literal ends at its closing quote, as the
// literal pairs its quotes from its start: the SQL after it is read outside
// strings (wrong before: the closing quote opened a string that hid `b`
// and `table_constraints`); each beside the plain statement and the
// message that quotes the statement it ran.
TEST(DataEntities, QuotedStatementEndsAtItsClosingQuote) {
    const EntityCase cases[] = {
        {"python", "q = \"PERFORM format('UPDATE a SET v = 1;') FROM b WHERE c = 'x'\"", {"data_entity:sql:b"}},
        {"python", "q = \"SELECT v FROM b WHERE c = 'x'\"", {"data_entity:sql:b"}},
        {"python", "q = \"PERFORM format('UPDATE logs SET v = 1;') FROM b WHERE c = 'x'\"",
         {"data_entity:sql:b", "data_entity:sql:logs"}},
        {"python", "q = \"DO $$ BEGIN PERFORM format('UPDATE a SET v = 1;') FROM b WHERE c = 'x'; END $$\"",
         {"data_entity:sql:b"}},
        {"python", "q = \"CREATE TABLE t (a int); DO $$ BEGIN PERFORM v FROM b WHERE c = 'x'; END $$\"",
         {"data_entity:sql:b"}},
        {"ruby",
         "execute <<~SQL\n  DO $$\n  BEGIN\n    PERFORM format('ALTER TABLE %I DROP CONSTRAINT %I;', t, c)\n"
         "    FROM information_schema.table_constraints\n    WHERE constraint_type = 'FOREIGN KEY';\n  END\n  $$;\n"
         "SQL\n",
         {"data_entity:sql:table_constraints"}},
        {"go", "db.Exec(\"PERFORM format('UPDATE a SET v = 1;') FROM b WHERE c = 'x'\")", {"data_entity:sql:b"}},
        // A message that quotes the statement it ran names its tables only.
        {"python", "log(\"Raw SQL operation -> ['SELECT * FROM book']\")", {"data_entity:sql:book"}},
        {"python", "log(\"ran 'SELECT * FROM book' in 'main'\")", {"data_entity:sql:book"}},
        // A quote never closed opens no string; the quote before a
        // statement that closes an earlier string leaves the statement
        // outside strings, and a quote after it that is never closed opens
        // none.
        {"python", "q = \"ran 'SELECT * FROM book WHERE a = 1\"", {"data_entity:sql:book"}},
        {"python", "q = \"it's 'SELECT * FROM book' FROM b\"", {"data_entity:sql:book", "data_entity:sql:b"}},
    };
    expect_entities(cases);
}

// Names of SQL that name no table (wrong before: each one was a table): a
// lock's options after FOR NO KEY UPDATE, the object of a sentence after
// "Delete from", a variable a routine's DECLARE section declares after
// INTO, and an UPDATE's target that is an alias its FROM gives a table.
// Each beside the statement whose table stays.
TEST(DataEntities, SqlNamesThatAreNoTables) {
    const std::string routine_head = "q = \"\"\"CREATE FUNCTION f() RETURNS int AS $$ DECLARE n int; BEGIN ";
    const EntityCase cases[] = {
        // Locking clauses.
        {"python", "q = 'SELECT * FROM jobs FOR NO KEY UPDATE SKIP LOCKED'", {"data_entity:sql:jobs"}},
        {"python", "q = 'SELECT * FROM jobs FOR NO KEY UPDATE NOWAIT'", {"data_entity:sql:jobs"}},
        {"python", "q = 'select * from jobs for no key update of jobs skip locked'", {"data_entity:sql:jobs"}},
        {"python", "q = 'SELECT * FROM jobs FOR UPDATE NOWAIT'", {"data_entity:sql:jobs"}},
        {"python", "q = 'SELECT * FROM jobs FOR SHARE SKIP LOCKED'", {"data_entity:sql:jobs"}},
        {"python", "q = 'SELECT * FROM jobs FOR KEY SHARE'", {"data_entity:sql:jobs"}},
        {"python", "q = 'UPDATE jobs SET a = 1'", {"data_entity:sql:jobs"}},
        // Prose after "Delete from".
        {"go", "panic(\"Delete from nil map\")", {}},
        {"go", "panic(\"Delete from uninitialized map\")", {}},
        {"go", "return errors.New(\"delete from nil map\")", {}},
        {"go", "db.Exec(\"delete from users where id = $1\")", {"data_entity:sql:users"}},
        {"go", "db.Exec(\"delete from users u where u.id = $1\")", {"data_entity:sql:users"}},
        {"go", "db.Exec(\"delete from users\")", {"data_entity:sql:users"}},
        {"go", "db.Exec(\"DELETE FROM users u\")", {"data_entity:sql:users"}},
        {"go", "db.Exec(\"Delete From users\")", {"data_entity:sql:users"}},
        // A routine's variables after INTO.
        {"python", routine_head + "SELECT count(*) INTO n FROM orders; RETURN n; END $$ LANGUAGE plpgsql\"\"\"",
         {"data_entity:sql:orders"}},
        {"python", routine_head + "SELECT * INTO STRICT n FROM orders; RETURN n; END $$ LANGUAGE plpgsql\"\"\"",
         {"data_entity:sql:orders"}},
        {"python",
         routine_head + "INSERT INTO audit (a) VALUES (1) RETURNING id INTO n; RETURN n; END $$ LANGUAGE plpgsql\"\"\"",
         {"data_entity:sql:audit"}},
        {"python", routine_head + "INSERT INTO n VALUES (1); END $$ LANGUAGE plpgsql\"\"\"", {"data_entity:sql:n"}},
        {"python", routine_head + "SELECT count(*) INTO total FROM orders; END $$ LANGUAGE plpgsql\"\"\"",
         {"data_entity:sql:orders", "data_entity:sql:total"}},
        {"ruby",
         "execute <<~SQL\n  CREATE OR REPLACE FUNCTION next_value() RETURNS integer AS $$\n  DECLARE\n"
         "    max_value integer;\n  BEGIN\n    SELECT MAX(value) INTO max_value FROM counters;\n"
         "    RETURN max_value + 1;\n  END;\n  $$ LANGUAGE plpgsql;\nSQL\n",
         {"data_entity:sql:counters"}},
        {"java", "String q = \"DECLARE total NUMBER; BEGIN SELECT COUNT(1) INTO total FROM user_sequences; END;\";",
         {"data_entity:sql:user_sequences"}},
        {"php", "$q = 'BEGIN DECLARE a, b INT; SELECT x, y INTO a, b FROM pairs; END';", {"data_entity:sql:pairs"}},
        {"python", "q = 'SELECT * INTO archive FROM orders'", {"data_entity:sql:orders", "data_entity:sql:archive"}},
        {"python", "q = 'DECLARE @n int; SELECT * INTO n FROM orders'",
         {"data_entity:sql:orders", "data_entity:sql:n"}},
        // An UPDATE's alias.
        {"php", "$q = 'UPDATE [u] SET [u].[name] = ? FROM [users] AS [u] WHERE [u].[id] = ?';",
         {"data_entity:sql:users"}},
        {"php", "$q = 'UPDATE u SET name = ? FROM dbo.users u JOIN teams t ON t.id = u.team_id';",
         {"data_entity:sql:users", "data_entity:sql:teams"}},
        {"php", "$q = 'UPDATE o SET o.total = 0 FROM orders o INNER JOIN [lines] AS [o2] ON o2.id = o.id';",
         {"data_entity:sql:orders", "data_entity:sql:lines"}},
        {"php", "$q = 'DELETE [a] FROM [users] AS [a] WHERE [a].[id] = ?'; $r = 'select 1';",
         {"data_entity:sql:users"}},
        {"php", "$q = 'UPDATE [users] SET [name] = ? WHERE [id] = ?';", {"data_entity:sql:users"}},
        {"python", "q = 'UPDATE accounts SET total = t.sum FROM totals t WHERE t.id = accounts.id'",
         {"data_entity:sql:totals", "data_entity:sql:accounts"}},
        {"python", "q = 'UPDATE u SET a = 1; SELECT * FROM users u'", {"data_entity:sql:users", "data_entity:sql:u"}},
        {"python", "q = 'UPDATE s.u SET a = 1 FROM users u'", {"data_entity:sql:users", "data_entity:sql:u"}},
    };
    expect_entities(cases);
}

// The blanks a literal writes as escapes are white space between words
// (wrong before: no table), in every language's literals; each beside the
// same statement over real line ends. An escaped backslash before an "n"
// is none, and a literal that was no SQL stays none.
TEST(DataEntities, EscapedBlanksAreWhiteSpace) {
    const EntityCase cases[] = {
        {"python", "q = \"SELECT id FROM users\\nWHERE id = 1\"", {"data_entity:sql:users"}},
        {"python", "q = \"\"\"SELECT id FROM users\nWHERE id = 1\"\"\"", {"data_entity:sql:users"}},
        {"go", "db.Query(\"SELECT id\\nFROM users\")", {"data_entity:sql:users"}},
        {"go", "db.Query(`SELECT id\nFROM users`)", {"data_entity:sql:users"}},
        {"java", "String q = \"SELECT id\\n\\tFROM users\\r\\nWHERE id = 1\";", {"data_entity:sql:users"}},
        {"java", "String q = \"\"\"\n    SELECT id\n    FROM users\n    \"\"\";", {"data_entity:sql:users"}},
        {"js", "const q = \"SELECT id\\nFROM users\";", {"data_entity:sql:users"}},
        {"js", "const q = `SELECT id\nFROM users`;", {"data_entity:sql:users"}},
        {"php", "$q = \"SELECT id\\nFROM users\";", {"data_entity:sql:users"}},
        {"php", "$q = \"SELECT id\nFROM users\";", {"data_entity:sql:users"}},
        {"python", "q = \"SELECT * FROM users u\\nJOIN orders o ON o.u = u.id\\nWHERE o.paid\"",
         {"data_entity:sql:users", "data_entity:sql:orders"}},
        {"python", "q = \"SELECT id FROM users -- all\\nWHERE id IN (SELECT u FROM bans)\"",
         {"data_entity:sql:users", "data_entity:sql:bans"}},
        {"php", "$q = \"create table a (b int references b (id) on\\nupdate cascade)\";", {}},
        {"python", "q = \"SELECT id FROM users\\\\nWHERE id = 1\"", {}},
        {"python", "q = \"SELECT 1\"\nmsg = \"Error\\nreading from socket\"", {}},
    };
    expect_entities(cases);
}

// A literal that begins with comments is read as the statement after them
// (wrong before: no SQL); prose that holds "--" stays prose, and a comment
// that runs to the end of the literal holds no statement.
TEST(DataEntities, LeadingCommentsBeforeAStatement) {
    const EntityCase cases[] = {
        {"python", "q = \"\"\"\n-- active users\nSELECT id FROM users\"\"\"", {"data_entity:sql:users"}},
        {"python", "q = \"\"\"\nSELECT id FROM users\"\"\"", {"data_entity:sql:users"}},
        {"python", "q = \"/* report */ SELECT id FROM users\"", {"data_entity:sql:users"}},
        {"go", "db.Query(\"-- active\\nSELECT id FROM users\")", {"data_entity:sql:users"}},
        {"java", "String q = \"/* a */ -- b\\n UPDATE t SET a = 1\";", {"data_entity:sql:t"}},
        {"ruby", "sql = <<~SQL\n  -- the rows to purge\n  DELETE FROM sessions WHERE expired\nSQL\n",
         {"data_entity:sql:sessions"}},
        {"python", "q = \"SELECT 1\"\nmsg = \"-- select a file from disk\"", {}},
        {"python", "q = \"SELECT 1\"\nmsg = \"Usage: tool --from users\"", {}},
        {"python", "q = \"/* unclosed SELECT id FROM users\"", {}},
        {"python", "q = \"-- note\\nupdate the docs from users\"", {}},
    };
    expect_entities(cases);
}

// The keys of a Ruby `.with(` call name common tables only for the literals
// of its own call chain (wrong before: for every literal of the file, so
// that an RSpec stub's `.with(users: 1)` hid the table users); each beside
// the chain whose fragments still name them.
TEST(DataEntities, RubyWithKeysHideOnlyTheirChain) {
    const std::string find = "User.find_by_sql(\"SELECT * FROM users WHERE id = 1\")\n";
    const EntityCase cases[] = {
        {"ruby", "expect(User).to receive(:find).with(users: 1)\n" + find, {"data_entity:sql:users"}},
        {"ruby", "ReportJob.set(wait: 1).with(users: ids).perform_later\n" + find, {"data_entity:sql:users"}},
        {"ruby", "scope = Post.with(recent: x)\nscope.joins(\"JOIN recent ON recent.id = posts.id\")",
         {"data_entity:sql:recent"}},
        {"ruby", "Post.where(id: Post.with(recent: x).select(:id)).joins(\"JOIN recent ON recent.id = posts.id\")",
         {"data_entity:sql:recent"}},
        {"ruby", "f(Post.with(recent: x), \"SELECT * FROM recent\")", {"data_entity:sql:recent"}},
        {"ruby", "Post.with(recent: x); Post.joins(\"JOIN recent ON recent.id = posts.id\")",
         {"data_entity:sql:recent"}},
        {"ruby", "Post.with(recent: x)\nPost.joins(<<~SQL)\n  JOIN recent ON recent.id = posts.id\nSQL\n",
         {"data_entity:sql:recent"}},
        // The chain: on one line, over lines that begin with "." or "&."
        // (comments between them), after a line that ends in "." or "\",
        // into a heredoc the chain's line opens, inside the call's own
        // arguments and in a block's chain.
        {"ruby", "Post.with(recent: x).joins(\"JOIN recent ON recent.id = posts.id\")", {}},
        {"ruby", "Post\n  .with(recent: x)\n  # the rows\n\n  &.joins(\"JOIN recent ON recent.id = posts.id\")", {}},
        {"ruby", "Post.with(recent: x).\n  joins(\"JOIN recent ON recent.id = posts.id\")", {}},
        {"ruby", "Post.with(recent: x) \\\n  .joins(\"JOIN recent ON recent.id = posts.id\")", {}},
        {"ruby", "Post.with(recent: x).joins(<<~SQL)\n  JOIN recent ON recent.id = posts.id\nSQL\n", {}},
        {"ruby",
         "rows = Post.with(\n  recent: Post.where(a: 1),\n  old: Post.where(b: 2)\n)\n"
         "  .joins(\"JOIN recent ON recent.id = posts.id JOIN old ON old.id = posts.id\")\n" + find,
         {"data_entity:sql:users"}},
        {"ruby", "list.map { |p| Post.with(recent: p).joins(\"JOIN recent ON recent.id = posts.id\") }", {}},
    };
    expect_entities(cases);
}

// Hostile Ruby for the chain reader and long SQL literals for the table
// reader: each is read once, whatever it repeats.
TEST(DataEntities, HostileSqlAndChainsStayLinear) {
    std::string chained = "Post";
    for (int i = 0; i < 50000; ++i) chained += ".with(k" + std::to_string(i) + ": 1)";
    chained += ".joins(\"JOIN k7 ON k7.id = posts.id JOIN t ON t.id = posts.id\")";
    EXPECT_EQ(output_qnames(extract_data_entities(chained, "ruby", module_id, repo)), Names{"data_entity:sql:t"});
    std::string nested;
    for (int i = 0; i < 50000; ++i) nested += "a.with(k: ";
    nested += "b.joins(\"JOIN k ON k.id = 1 JOIN t ON t.id = 1\")" + std::string(50000, ')');
    EXPECT_EQ(output_qnames(extract_data_entities(nested, "ruby", module_id, repo)), Names{"data_entity:sql:t"});
    std::string lines = "Post.with(k: 1)";
    lines += std::string(500000, '\n') + std::string(100000, ' ') + ".joins(\"JOIN k ON k.id = 1\")\n";
    for (int i = 0; i < 50000; ++i) lines += "x.with(a: 1)\n";
    EXPECT_EQ(output_qnames(extract_data_entities(lines, "ruby", module_id, repo)), Names{});
    // A statement whose literal holds very many strings, escapes, dollar
    // tags never closed and comments.
    std::string sql = "q = \"SELECT * FROM t WHERE a IN (";
    for (int i = 0; i < 100000; ++i) sql += "'x', $t" + std::to_string(i) + "$\\n-- c\\n";
    sql += ")\"";
    EXPECT_EQ(output_qnames(extract_data_entities(sql, "python", module_id, repo)), Names{"data_entity:sql:t"});
}

// Ruby's embedded documents are comments and its percent literals are
// literals (wrong before: a quote in an embedded document opened a string
// that hid the SQL after it, and the SQL of a percent literal named no
// table); each beside the plain string.
TEST(DataEntities, RubyEmbeddedDocumentsAndPercentLiterals) {
    const EntityCase cases[] = {
        {"ruby", "=begin\nsay \"hi\n=end\nq = db.execute(\"SELECT * FROM after_doc\")", {"data_entity:sql:after_doc"}},
        {"ruby", "q = db.execute(\"SELECT * FROM after_doc\")", {"data_entity:sql:after_doc"}},
        {"ruby", "=begin\nq = \"SELECT * FROM in_doc\"\n=end\n", {}},
        {"ruby", "q = %q{SELECT * FROM orders WHERE note = 'x'}", {"data_entity:sql:orders"}},
        {"ruby", "q = %Q[SELECT * FROM orders WHERE id = #{id}]", {"data_entity:sql:orders"}},
        {"ruby", "db.execute(%(SELECT * FROM orders))", {"data_entity:sql:orders"}},
        {"ruby", "db.execute %(SELECT * FROM orders)", {"data_entity:sql:orders"}},
        {"ruby", "q = 'SELECT * FROM orders'", {"data_entity:sql:orders"}},
        // A quote inside a list or a regular expression opens nothing.
        {"ruby", "w = %w[it's]\nq = 'SELECT * FROM orders'", {"data_entity:sql:orders"}},
        {"ruby", "r = %r{\"}\nq = \"SELECT * FROM orders\"", {"data_entity:sql:orders"}},
    };
    expect_entities(cases);
}

// A literal is SQL text only where a table name follows its keyword as in a
// statement; prose that holds the words names no table.
TEST(DataEntities, SqlTableNamesNeedTheShapeOfAStatement) {
    const std::string sql = "q = \"SELECT 1\"\n";  // lets the file's literals be read
    const EntityCase cases[] = {
        {"c_cpp", "q = \"select 1\";\naddReplyError(c, \"from internet if you do so. Use CONFIG REWRITE to make this \");",
         {}},
        {"python", sql + "msg = \"connection refused from internet clients\"", {}},
        {"python", sql + "label = \"select a file from the list\"", {}},
        {"python", sql + "hint = \"update the value before reading the set\"", {}},
        {"c_cpp", "q = \"select 1\";\nlog(\"Bad message length or signature received \"\n    \"from Cluster bus.\");", {}},
        {"python", sql + "err = \"read from socket: %s\"", {}},
        {"python", sql + "doc = \"\"\"Bounds from quadratic programming for the densest subgraph.\"\"\"", {}},
        {"python", sql + "doc = \"\"\"Eases the transition from use of `numpy.random`.\"\"\"", {}},
        {"python", "q = \"SELECT * FROM accounts FOR UPDATE\"", {"data_entity:sql:accounts"}},
        {"python", "q = \"SELECT * FROM orders\"", {"data_entity:sql:orders"}},
        {"python", "q = \"INSERT INTO orders (id) VALUES (?)\"", {"data_entity:sql:orders"}},
        {"python", "q = \"UPDATE orders SET paid = 1 WHERE id = ?\"", {"data_entity:sql:orders"}},
        {"python", "q = \"DELETE FROM orders WHERE id = ?\"", {"data_entity:sql:orders"}},
        {"python", "q = \"SELECT * FROM users u JOIN orders o ON o.user_id = u.id\"",
         {"data_entity:sql:users", "data_entity:sql:orders"}},
        {"java", "String q = \"SELECT o.id\" +\n  \" FROM orders WHERE o.total > 0\";", {"data_entity:sql:orders"}},
        {"php", "$q = 'select * from \"services\" inner join \"translations\" as \"t\" on \"t\".\"id\" = 1';",
         {"data_entity:sql:services", "data_entity:sql:translations"}},
        {"python", "q = \"SELECT * FROM [dbo].[Orders] WHERE 1\"", {"data_entity:sql:Orders"}},
        {"python", "out = \"Raw SQL operation -> ['SELECT * FROM migrations_book']\"", {"data_entity:sql:migrations_book"}},
        // A column after UPDATE of an upsert and a table function are no tables.
        {"php", "$q = 'insert into `users` (`email`) values (?) on duplicate key update `email` = values(`email`)';",
         {"data_entity:sql:users"}},
        {"php", "$q = 'select * from [users] where ? in (select [value] from openjson([options]))';",
         {"data_entity:sql:users"}},
        // An article or a pronoun is never a table.
        {"python", "q = \"SELECT * FROM the WHERE 1\"; r = \"UPDATE their SET a = 1\"", {}},
    };
    expect_entities(cases);
}

// Pieces of SQL that code builds queries from name their tables: a JOIN
// clause first in a literal, a parenthesised SELECT anywhere, a statement
// after a ";" of a batch, and every piece concatenated to a statement; each
// beside the full statement and the prose that holds the same words.
TEST(DataEntities, SqlFragmentsNameTheirTables) {
    const EntityCase cases[] = {
        {"ruby", "Post.joins(\"INNER JOIN authors ON authors.id = posts.author_id\")", {"data_entity:sql:authors"}},
        {"ruby", "Post.joins(\"LEFT OUTER JOIN categories ON categories.id = posts.category_id\")",
         {"data_entity:sql:categories"}},
        {"php", "$q->join('JOIN tags t USING (post_id)');", {"data_entity:sql:tags"}},
        {"ruby", "Post.find_by_sql(\"SELECT * FROM posts INNER JOIN authors ON authors.id = posts.author_id\")",
         {"data_entity:sql:posts", "data_entity:sql:authors"}},
        {"ruby", "flash[:notice] = \"Join us on Discord\"", {}},
        {"ruby", "q = \"select 1\"\nnote = \"Inner join tables on their keys\"", {}},
        {"ruby", "Owner.select(\"*, (select count(*) from pets p where p.owner_id = owners.id) as pets_count\")",
         {"data_entity:sql:pets"}},
        {"ruby", "Owner.find_by_sql(\"select *, (select count(*) from pets p) as n from owners\")",
         {"data_entity:sql:pets", "data_entity:sql:owners"}},
        {"ruby", "q = \"select 1\"\nhint = \"Choose a file (select one) from their list\"", {}},
        {"csharp", "var q = \"DECLARE @sql NVARCHAR(MAX); SELECT name FROM sys.columns WHERE object_id = @id\";",
         {"data_entity:sql:columns"}},
        {"csharp", "var q = \"SELECT name FROM sys.columns WHERE object_id = @id\";", {"data_entity:sql:columns"}},
        {"csharp", "var q = \"DECLARE @n INT;\"; var m = \"Done; select your file from disk\";", {}},
        // A later piece that begins with no clause keyword, concatenated.
        {"python",
         "q = (\"select c.relname from pg_class c \"\n     \"where c.relkind = 'r' \"\n"
         "     \"and not exists (select 1 from pg_depend d where d.objid = c.oid\"\n     \")\")",
         {"data_entity:sql:pg_class", "data_entity:sql:pg_depend"}},
        {"java", "String q = \"SELECT c.relname, \" +\n  \"n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\";",
         {"data_entity:sql:pg_class", "data_entity:sql:pg_namespace"}},
        {"java", "String q = \"SELECT c.relname, n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\";",
         {"data_entity:sql:pg_class", "data_entity:sql:pg_namespace"}},
        {"php", "$q = 'SELECT id, ' . 'title FROM posts';", {"data_entity:sql:posts"}},
        // A docstring that shows a query is prose; the same query in code is not.
        {"python",
         "q = \"select 1\"\ndef f():\n    \"\"\"We build:\n        WHERE NOT EXISTS(\n            SELECT 1\n            FROM child\n        )\n    \"\"\"\n",
         {}},
        {"python", "q = \"select 1\"\nw = (\"WHERE NOT EXISTS(\"\n     \"SELECT 1 FROM child)\")\n", {"data_entity:sql:child"}},
        {"python", "q = \"select 1\"\nw = \"WHERE NOT EXISTS(SELECT 1 FROM child)\"\n", {"data_entity:sql:child"}},
        {"elixir", "@doc \"\"\"\nRuns `WHERE id IN (SELECT id FROM child)`.\n\"\"\"\n@q \"select 1\"", {}},
                // Sentences joined to a piece that begins like a statement stay prose.
        {"python",
         "t = ('select an element from the container. The subscription of a '\n"
         "     'mapping goes into Python code, '\n     'counting from zero.')",
         {}},
        {"python", "t = ('select a.id from orders a '\n     'where a.total > 0 '\n     'and a.id in (select order_id from items)')",
         {"data_entity:sql:orders", "data_entity:sql:items"}},
                // A statement's required part only in pieces that go on from it: not in
        // a concatenation further along a long run of joined literals.
        {"python", "t = {'a': 'select the entry', 'b': 'counting ' 'items from zero', 'c': 'x'}", {}},
        {"python", "t = {'a': 'select id ' 'from orders', 'b': 'x'}", {"data_entity:sql:orders"}},
        // Arguments after a statement and the next statement are no pieces of it.
        {"python", "cur.execute(\"SELECT * FROM t WHERE a = %s\", \"John from Boston\")", {"data_entity:sql:t"}},
        {"python", "cur.execute(\"SELECT * FROM t\")\nprint(\"moved from disk\")", {"data_entity:sql:t"}},
    };
    expect_entities(cases);
}

// Prose read as SQL (wrong before: each gave a table), each beside the
// statement it resembles: a SELECT without a select list, an UPDATE whose
// SET has no assignment, and pieces that are items of a list, arguments of
// a call or literals of different statements, which no operator joins.
TEST(DataEntities, ProseIsNoStatement) {
    const EntityCase cases[] = {
        {"python", "q = 'select 1'\nm = 'Choose (select from menu) and then continue'", {}},
        // PostgreSQL's empty select list (wrong before: none), beside prose.
        {"go", "q := \"SELECT FROM pg_class WHERE relname = $1\"", {"data_entity:sql:pg_class"}},
        {"python", "q = 'select 1'\nm = 'select from the list below'", {}},
        {"python", "q = 'select 1'\nm = 'select from menu'", {}},
        {"python", "q = 'select 1'\nm = 'id IN (select id from menu)'", {"data_entity:sql:menu"}},
        {"go", "m := \"Update failed; set the proxy\"", {}},
        {"go", "m := \"Update failed SET proxy = 1\"", {"data_entity:sql:failed"}},
        {"python", "labels = ['Select all', 'From clipboard', 'Paste']", {}},
        {"python", "labels = ['Select all ' 'From clipboard', 'Paste']", {"data_entity:sql:clipboard"}},
        {"python", "f('SELECT *', ' FROM owners')", {}},
        {"python", "f('SELECT *' + ' FROM owners')", {"data_entity:sql:owners"}},
        {"typescript", "t = {a: 'SELECT * ' + x, b: 'FROM owners'}", {}},
        {"typescript", "t = {a: 'SELECT * ' + f(x, y) + 'FROM owners'}", {"data_entity:sql:owners"}},
        {"php", "$q = 'SELECT ' . implode(', ', $cols) . ' FROM owners';", {"data_entity:sql:owners"}},
        {"python", "def a():\n    return 'SELECT *'\n\ndef b():\n    return ' FROM owners'\n", {}},
        {"python", "def a():\n    return ('SELECT *'\n            ' FROM owners')\n", {"data_entity:sql:owners"}},
        {"ruby", "def a\n  'SELECT *'\nend\ndef b\n  ' FROM owners'\nend\n", {}},
        {"ruby", "def a\n  sql = 'SELECT *'\n  sql << ' FROM owners'\nend\n", {"data_entity:sql:owners"}},
    };
    expect_entities(cases);
}

// A batch that sets up its session with SET or USE reads the statements
// after its ";" as a batch after DECLARE does (wrong before: none).
TEST(DataEntities, SessionBatchesNameTheirTables) {
    const EntityCase cases[] = {
        {"csharp", "var q = \"SET NOCOUNT ON; SELECT a FROM orders\";", {"data_entity:sql:orders"}},
        {"csharp", "var q = \"USE db1; DELETE FROM orders WHERE id = 1\";", {"data_entity:sql:orders"}},
        {"csharp", "var q = \"DECLARE @n INT; SELECT a FROM orders\";", {"data_entity:sql:orders"}},
        {"python", "q = 'SET search_path TO app; UPDATE accounts SET paid = 1'", {"data_entity:sql:accounts"}},
        {"python", "q = 'set timeout = 5; select a from jobs'", {"data_entity:sql:jobs"}},
        {"php", "$q = 'USE `shop`; SELECT a FROM carts';", {"data_entity:sql:carts"}},
        // Prose that begins with the words.
        {"python", "q = 'select 1'\nm = 'Set up the proxy; select a file from disk'", {}},
        {"python", "q = 'select 1'\nm = 'Use the cache; select a file from disk'", {}},
        // "Use" of a sentence (wrong before: `disk`), beside USE of SQL.
        {"python", "q = 'select 1'\nm = 'Use it; select a file from disk'", {}},
        {"python", "q = 'use db1; select a from orders'", {"data_entity:sql:orders"}},
    };
    expect_entities(cases);
}

// A heredoc's body is a literal: its SQL names tables and its graph query
// labels, as a quoted literal's would; a heredoc of prose names none.
TEST(DataEntities, HeredocsAreLiterals) {
    const EntityCase cases[] = {
        {"ruby", "x = <<~SQL\n  SELECT * FROM orders WHERE id = 1\nSQL\n", {"data_entity:sql:orders"}},
        {"ruby", "x = \"SELECT * FROM orders WHERE id = 1\"", {"data_entity:sql:orders"}},
        {"ruby",
         "exec_query(<<-SQL, 'SCHEMA')\n    SELECT a.attname FROM pg_attribute a\n    JOIN pg_constraint c ON c.conrelid = a.attrelid\n    SQL\n",
         {"data_entity:sql:pg_attribute", "data_entity:sql:pg_constraint"}},
        {"ruby",
         "query(<<~SQL, \"SCHEMA\")\n  SELECT table_name FROM information_schema.tables WHERE table_schema = '#{name}'\nSQL\n",
         {"data_entity:sql:tables"}},
        {"ruby", "sql = <<SQL\nDELETE FROM sessions\nSQL\n", {"data_entity:sql:sessions"}},
        {"php", "$sql = <<<SQL\n    SELECT * FROM posts WHERE id = {$id}\n    SQL;\n", {"data_entity:sql:posts"}},
        {"php", "$sql = <<<'SQL'\nDELETE FROM sessions WHERE expired = 1\nSQL;\n", {"data_entity:sql:sessions"}},
        {"php", "$sql = 'SELECT * FROM posts WHERE id = 1';", {"data_entity:sql:posts"}},
        {"ruby", "q = 'select 1'\nmsg = <<~TXT\n  Read the rows from cache.\nTXT\n", {}},
        {"ruby", "q = <<~CYPHER\n  MATCH (p:Person) RETURN p\nCYPHER\n", {"data_entity:graph:Person"}},
        // A global named by a quote before the heredocs opens no literal.
        {"ruby",
         "raw = $` + $' # before part + after part\nquery(<<~SQL)\n  SELECT * FROM information_schema.statistics\n"
         "  WHERE index_name = 'PRIMARY'\nSQL\nquery(<<~SQL)\n  SELECT * FROM information_schema.key_column_usage\nSQL\n",
         {"data_entity:sql:statistics", "data_entity:sql:key_column_usage"}},
        {"ruby",
         "query(<<~SQL)\n  SELECT * FROM information_schema.statistics\n"
         "  WHERE index_name = 'PRIMARY'\nSQL\nquery(<<~SQL)\n  SELECT * FROM information_schema.key_column_usage\nSQL\n",
         {"data_entity:sql:statistics", "data_entity:sql:key_column_usage"}},
    };
    expect_entities(cases);
}

// An ORM marker counts as an identifier of its own, and its table is the
// literal written as its value right after "=".
TEST(DataEntities, OrmMarkersAreIdentifiersWithTheirValue) {
    const EntityCase cases[] = {
        {"python", "class Order(models.Model):\n    class Meta:\n        db_table = \"orders\"\n", {"data_entity:sql:orders"}},
        {"python", "class Order(Base):\n    __tablename__ = 'orders'\n", {"data_entity:sql:orders"}},
        {"python", "tags = models.ManyToManyField(Tag, db_table='post_tags')", {"data_entity:sql:post_tags"}},
        {"python", "db_table = \"orders\"  # was 'legacy'", {"data_entity:sql:orders"}},
        {"go", "x := m{\"dynamodb_table\": b}\ny := m{\"bucket\": b}", {}},
        {"go", "b.dynamodb_table = table\n// an incorrect = \"incorrect\"\ninfo.Operation = \"test\"", {}},
        {"go", "dynamodb_table = \"locks\"", {}},
        {"python", "db_table_prefix = 'x'", {}},
        {"python", "class Meta:\n    db_table = table_name  # = 'comment'\n", {}},
        {"python", "__tablename__ = compute()\nname = 'later'", {}},
    };
    expect_entities(cases);
}

// Graph labels come only from graph queries in string literals, written in
// upper case, and only from the labels of their node patterns.
TEST(DataEntities, GraphLabelsOnlyFromGraphQueries) {
    const EntityCase cases[] = {
        {"rust",
         "match self {\n    AuthError::TokenCreation => (StatusCode::INTERNAL_SERVER_ERROR, \"x\"),\n}\n", {}},
        {"elixir", "def change do\n  create table(:organizations) do\n    add :name, :string\n  end\nend\n", {}},
        {"php", "return match ($node::class) { Type::INT => 'int', default => 'mixed' };", {}},
        {"php", "$q = MATCH (n:Person);  // not in a literal", {}},
        {"ruby", "record = Model.create (name:Admin)", {}},
        {"python", "# MATCH (p:Person) RETURN p\nq = 1", {}},
        {"python", "q = \"match (p:Person) return p\"", {}},
        {"python", "q = \"MATCH (p:Person)-[:KNOWS]->(f:Friend) RETURN f\"",
         {"data_entity:graph:Person", "data_entity:graph:Friend"}},
        {"typescript", "await session.run(`MERGE (o:Order {id: $id, total: $total})`);", {"data_entity:graph:Order"}},
        {"go", "q := `MATCH(n:Node)` // no space is fine", {"data_entity:graph:Node"}},
        {"java", "String q = \"\"\"\n    CREATE (u:User:Admin)\n    \"\"\";", {"data_entity:graph:User", "data_entity:graph:Admin"}},
        // The keys of a property map are no labels.
        {"python", "q = \"MATCH (n {name: n.name, age:30}) RETURN n\"", {}},
    };
    expect_entities(cases);
}

TEST(DataEntities, OrmDocumentAndGraphCases) {
    struct Case {
        std::string text;
        Names entities;
    };
    const Case cases[] = {
        {"__tablename__ = 'orders'", {"data_entity:sql:orders"}},
        {"db_table = \"orders\"", {"data_entity:sql:orders"}},
        {"__tablename__ = 'orders'\n db_table = 'orders'", {"data_entity:sql:orders"}},
        // The "=" and the literal may be far away, across lines.
        {"__tablename__\n\n  =\n\n  `app.events`", {"data_entity:sql:events"}},
        {"__tablename__ = compute()", {}},
        {"__tablename__ 'x'", {}},  // no "="
        {"mongoose.model('User', schema)", {"data_entity:nosql:User"}},
        {"models.model(\"Doc\")", {"data_entity:nosql:Doc"}},
        {"db.collection('events') x).collection('a') y].collection('b')",
         {"data_entity:nosql:events", "data_entity:nosql:a", "data_entity:nosql:b"}},
        {"db .collection('x')", {}},
        {".collection('start')", {}},
        {"TableName: 'orders'", {"data_entity:nosql:orders"}},
        {"$TableName: 'orders' xTableName='t'", {}},
        {"TableName = 'a', TableName='b' dynamodb.Table('c')",
         {"data_entity:nosql:a", "data_entity:nosql:b", "data_entity:nosql:c"}},
        {"mongoose.model('" + std::string(127, 'm') + "')", {"data_entity:nosql:" + std::string(127, 'm')}},
        {"mongoose.model('" + std::string(128, 'm') + "')", {}},
        {"mongoose.model('')", {}},
        {"class Settings:\n    name = 'products'", {"data_entity:nosql:products"}},
        {"class Settings:\n    username = 'u'\n    name = 'p'", {"data_entity:nosql:p"}},
        {"class Settings:\n    name: str\n    x = 'first_literal'", {"data_entity:nosql:first_literal"}},
        {"class Settings:" + std::string(250, ' ') + "name = 'far'", {}},
        {"q = 'MATCH (p:Person)-[:KNOWS]->(f:Person)'", {"data_entity:graph:Person"}},
        {"q = 'MERGE (n:Person:Admin) create (m :Tag)'",
         {"data_entity:graph:Person", "data_entity:graph:Admin", "data_entity:graph:Tag"}},
        {"q = 'MATCH x:Outside (y)'", {}},
        // Groups in order: SQL, ORM, document stores, graph.
        {"g = 'MATCH (u:User)' mongoose.model('users') __tablename__ = 'users' q = 'select 1 from users'",
         {"data_entity:sql:users", "data_entity:nosql:users", "data_entity:graph:User"}},
        // Blanks stay in the name; the tests see the trimmed text.
        {"mongoose.model(' Users ')", {"data_entity:nosql: Users "}},
        {"mongoose.model('this') mongoose.model('null') mongoose.model('2024') mongoose.model('Undefined')", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(extract_data_entities(c.text, "python", module_id, repo)), c.entities) << c.text;
    }
}

// A document-store table is the value written right after its pattern; a
// later literal (a log or error message, a format string, a condition) is
// none, and neither is a name holding white space, a format verb or
// parentheses.
TEST(DataEntities, DocumentTablesAreTheValueAfterThePattern) {
    const EntityCase cases[] = {
        {"go",
         "input := &dynamodb.CreateTableInput{\n\tTableName: aws.String(b.tableName),\n}\n"
         "return fmt.Errorf(\"creating DynamoDB table %s\", b.tableName)",
         {}},
        {"go", "params := &dynamodb.PutItemInput{TableName: aws.String(c.tableName), Item: item}\n"
               "log.Printf(\"[WARN] failed to record state serial in dynamodb: %s\", err)",
         {}},
        {"go", "in := &dynamodb.DeleteItemInput{TableName: &t}\nfmt.Errorf(\"Unable to delete item from DynamoDB table %q: %w\", t, err)",
         {}},
        {"go", "in := &dynamodb.PutItemInput{TableName: tableName, ConditionExpression: aws.String(\"attribute_not_exists(LockID)\")}",
         {}},
        {"go", "in := &dynamodb.GetItemInput{TableName: aws.String(fmt.Sprintf(\"%s/%s\", a, b))}", {}},
        {"go", "in := &dynamodb.GetItemInput{TableName: aws.String(name)}\nkey := \"Info\"\ndigest := \"Digest\"", {}},
        {"python", "TableName = 'creating table %s'", {}},
        {"python", "dynamodb.Table('attribute_not_exists(LockID)')", {}},
        // The real forms beside them.
        {"javascript", "const params = { TableName: \"orders\", Key: { id } };", {"data_entity:nosql:orders"}},
        {"python", "TableName = 'orders'", {"data_entity:nosql:orders"}},
        {"python", "table = dynamodb.Table(\"orders\")", {"data_entity:nosql:orders"}},
        {"go", "in := &dynamodb.GetItemInput{TableName: aws.String(\"orders\")}", {"data_entity:nosql:orders"}},
        {"typescript", "new Table(this, 'T', {\n  TableName:\n    'orders',\n});", {"data_entity:nosql:orders"}},
    };
    expect_entities(cases);
}

TEST(DataEntities, LabelEndsBeforeACharacterOutsideAscii) {
    // The label is the identifier bytes after the colon; "é" ends it.
    const std::string text = "q = \"MATCH" + std::string(245, ' ') + "(n:Ab\xC3\xA9)\"";
    EXPECT_EQ(output_qnames(extract_data_entities(text, "python", module_id, repo)), Names{});
    const std::string query = "q = \"MATCH (n:Ab\xC3\xA9)\"";
    EXPECT_EQ(output_qnames(extract_data_entities(query, "python", module_id, repo)), Names{"data_entity:graph:Ab"});
}

TEST(DataEntities, NormalizeAndFirstLiteral) {
    EXPECT_EQ(normalize_entity_name(" analytics.events "), "events");
    EXPECT_EQ(normalize_entity_name("a-b"), std::nullopt);
    EXPECT_EQ(normalize_entity_name("x.Null"), std::nullopt);
    EXPECT_EQ(normalize_entity_name(""), std::nullopt);
    EXPECT_EQ(first_quoted_literal_content("x = `a\\`b` 'c'"), "a\\`b");
    EXPECT_EQ(first_quoted_literal_content("''"), "");
    EXPECT_EQ(first_quoted_literal_content("'open"), std::nullopt);
}

TEST(DataEntities, GenerateSqlFile) {
    testing_support::TempRepo dir;
    dir.write("db.py", "import psycopg\nq = \"SELECT id FROM users u JOIN orders o ON u.id = o.user_id\"\n");
    const auto built = generate_full(dir.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const RepoId repo_id = repo_id_for_path(dir.root);
    const std::vector<std::pair<std::string, NodeKind>> expected{
        {"data_source:postgres", node_kind::DATABASE},
        {"data_entity:sql:users", node_kind::DATA_ENTITY},
        {"data_entity:sql:orders", node_kind::DATA_ENTITY}};
    std::vector<NodeId> targets;
    NodeId module = 0;
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Node& node : graph.nodes) {
            if (graph.nav.kinds.at(node.id) == node_kind::MODULE) module = node.id;
        }
        for (const Edge& edge : graph.edges) {
            if (edge.category == edge_category::ACCESSES_DATA) {
                EXPECT_EQ(edge.from, module);
                targets.push_back(edge.to);
            }
        }
    }
    std::vector<NodeId> expected_targets;
    for (const auto& [qname, kind] : expected) expected_targets.push_back(node_id("code", repo_id, kind, qname));
    std::sort(targets.begin(), targets.end());
    std::sort(expected_targets.begin(), expected_targets.end());
    EXPECT_EQ(targets, expected_targets);
}

// A `.with(` key names a common table for its own file only: the same name
// in another file of the repository is a table, reached from that file.
TEST(DataEntities, GenerateRubyWithKeyHidesATableOfItsOwnFileOnly) {
    testing_support::TempRepo dir;
    dir.write("app/recent.rb",
              "require 'active_record'\nclass Post < ActiveRecord::Base\n  def self.recent\n"
              "    with(x: 1)\n    Post.with(recent_posts: Post.where(\"id > 1\"))"
              ".joins(\"JOIN recent_posts ON recent_posts.id = posts.id\")\n"
              "    Post.joins(\"JOIN authors ON authors.id = posts.author_id\")\n  end\nend\n");
    dir.write("app/report.rb",
              "class Report\n  def rows\n    Post.find_by_sql(\"SELECT * FROM recent_posts WHERE id > 1\")\n  end\nend\n");
    const auto built = generate_full(dir.root);
    ASSERT_TRUE(built.ok()) << built.error();
    std::vector<std::pair<std::string, std::string>> accesses;  // module, entity the extractor links
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Edge& edge : graph.edges) {
            if (edge.category != edge_category::ACCESSES_DATA) continue;
            if (graph.nav.kinds.at(edge.from) != node_kind::MODULE) continue;
            if (graph.nav.kinds.at(edge.to) != node_kind::DATA_ENTITY) continue;
            accesses.emplace_back(graph.nav.qnames.at(edge.from), graph.nav.qnames.at(edge.to));
        }
    }
    std::sort(accesses.begin(), accesses.end());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"app::recent", "data_entity:sql:authors"}, {"app::report", "data_entity:sql:recent_posts"}};
    EXPECT_EQ(accesses, expected);
}

}  // namespace
}  // namespace tarnwick
