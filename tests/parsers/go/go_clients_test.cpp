#include "parsers/code/go/go_clients.h"

#include <gtest/gtest.h>

#include "parsers/go/go_test_support.h"
#include "text/sql_statement.h"

namespace tarnwick {
namespace {

using namespace go_test;

std::string function_body(std::string_view statements) {
    return "package server\n\nfunc fetch(ctx context.Context) {\n" + std::string(statements) + "\n}\n";
}

NodeId fetch_id() { return id_of(node_kind::FUNCTION, "pkg::server::fetch"); }

TEST(GoClients, OneEndpointPerFileAndACallsEdgePerCall) {
    const FileParse parse = go_test::parse(function_body(R"(	http.Get("https://h/api/users?page=2")
	http.Get("https://h/api/users?page=2")
	http.Get("https://h/api/users?page=2"))"));
    const NodeId endpoint = id_of(node_kind::ENDPOINT, "endpoint:GET:/api/users");
    EXPECT_EQ(count_nodes(parse, endpoint), 1u);
    EXPECT_EQ(count_edges(parse, fetch_id(), endpoint, edge_category::CALLS), 3u);
    for (const Node& node : parse.nodes) {
        if (node.id != endpoint) continue;
        EXPECT_EQ(node.confidence, Confidence::Strong);
        EXPECT_EQ(*payload_text(node.cells[0].payload),
                  R"({"method":"GET","path":"/api/users","file":"pkg/server.go","line":4,"col":2,"confidence":"strong"})");
    }
    EXPECT_EQ(parse.nav.names.at(endpoint), "GET /api/users");
}

TEST(GoClients, RecognisedCalls) {
    struct Case {
        std::string_view statement;
        std::vector<std::string> endpoints;
    };
    const Case cases[] = {
        {R"(http.Post(url, "application/json", body))", {}},
        {R"(http.PostForm("/x", v))", {}},
        {R"(client.Do(req))", {}},
        {R"(client.Get("/a"))", {"endpoint:GET:/a"}},
        {R"(httpClient.Post("/b", t, body))", {"endpoint:POST:/b"}},
        {R"(c.Delete("/c"))", {"endpoint:DELETE:/c"}},
        {R"(apiClient.Put("/d"))", {"endpoint:PUT:/d"}},
        {R"(HTTPClient.Patch("/e"))", {"endpoint:PATCH:/e"}},
        {R"(svc.Get("/f"); cache.Get("/g"))", {}},
        {R"(http.Head("/h"))", {"endpoint:HEAD:/h"}},
        {R"(client.Get("relative/x"); client.Get(""))", {}},
        {R"(http.NewRequest("GET", "https://h/items", nil))", {"endpoint:GET:/items"}},
        {R"(http.NewRequestWithContext(ctx, "post", "/items", nil))", {"endpoint:POST:/items"}},
        {R"(http.NewRequest(http.MethodGet, "/items", nil))", {}},
        {R"(http.NewRequest("FETCH", "/items", nil))", {}},
        {R"(go func() { http.Get("/hidden") }())", {}},
        {R"(x.http.Get("/nested"))", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = go_test::parse(function_body(c.statement));
        EXPECT_EQ(qnames_of_kind(parse, node_kind::ENDPOINT), c.endpoints) << c.statement;
    }
}

TEST(GoClients, SqlLiteralsLinkTheCallerOncePerTable) {
    const FileParse parse = go_test::parse(function_body(R"(	db.Query("SELECT id FROM users u JOIN orders o ON o.uid = u.id WHERE u.id = ?")
	db.Query(`select * from users`))"));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::DATA_ENTITY),
              (std::vector<std::string>{"data_entity:sql:users", "data_entity:sql:orders"}));
    const NodeId users = id_of(node_kind::DATA_ENTITY, "data_entity:sql:users");
    const NodeId orders = id_of(node_kind::DATA_ENTITY, "data_entity:sql:orders");
    EXPECT_EQ(count_edges(parse, fetch_id(), users, edge_category::ACCESSES_DATA), 1u);
    EXPECT_EQ(count_edges(parse, fetch_id(), orders, edge_category::ACCESSES_DATA), 1u);
    for (const Node& node : parse.nodes) {
        if (node.id != users) continue;
        EXPECT_EQ(node.confidence, Confidence::Medium);
        EXPECT_TRUE(node.cells.empty());
    }
    EXPECT_EQ(parse.nav.names.at(users), "users");
    for (const Edge& edge : parse.edges)
        if (edge.category == edge_category::ACCESSES_DATA) { EXPECT_EQ(edge.confidence, Confidence::Medium); }
}

TEST(GoClients, TwoFunctionsOnOneTableEachGetTheirNode) {
    const FileParse parse = go_test::parse(R"(package server
func a() { db.Exec("DELETE FROM items WHERE id = ?") }
func b() { db.Exec("DELETE FROM items WHERE id = ?") }
)");
    const NodeId items = id_of(node_kind::DATA_ENTITY, "data_entity:sql:items");
    EXPECT_EQ(count_nodes(parse, items), 2u);
    EXPECT_EQ(count_edges(parse, id_of(node_kind::FUNCTION, "pkg::server::a"), items, edge_category::ACCESSES_DATA), 1u);
    EXPECT_EQ(count_edges(parse, id_of(node_kind::FUNCTION, "pkg::server::b"), items, edge_category::ACCESSES_DATA), 1u);
}

TEST(GoClients, SqlStatementsAndTableNames) {
    struct Case {
        std::string_view literal;
        bool sql;
        std::vector<std::string_view> tables;
    };
    const Case cases[] = {
        {"INSERT INTO audit.log (a) VALUES (?)", true, {"log"}},
        {"UPDATE accounts SET x = 1", true, {"accounts"}},
        {"DELETE FROM items WHERE id = ?", true, {"items"}},
        {"SELECT a FROM \"quoted\"", true, {}},
        {"SELECT a FROM `quoted`", true, {}},
        {"SELECT a FROM (SELECT b FROM t) x", true, {"t"}},
        {"SELECT 1 WHERE EXISTS (SELECT 1 FROM t)", true, {"t"}},
        {"SELECT a xFROM t", false, {}},
        {"SELECT a 9FROM t", false, {}},
        {"SELECT a\\nFROM t", true, {"t"}},  // an escaped line break is white space (wrong before: no table)
        {"SELECT a\nFROM\tt", true, {"t"}},       // a raw literal's real line break is white space
        {"update the record", false, {}},
        {"select a from users join users on x", true, {"users", "users"}},
        {"SELECT a FROM schema.", true, {}},
        {"SELECT * FROM where", true, {}},
        {"SELECT a FROM", true, {}},
        {"INSERT INTO Orders SELECT * FROM orders", true, {"orders", "Orders"}},
        {"hello from here", false, {}},
        {"create table t (a int)", true, {}},
        {"merge into t using s", true, {"t"}},
        {"  (select o.id from orders o join items i on i.order_id = o.id)", true, {"orders", "items"}},
        {"Select o.id From orders AS o Where o.id = ?", true, {"orders"}},
        // Messages that hold SQL words are no statements, and prose after a
        // statement keyword names no table.
        {"No Update defined", false, {}},
        {"update this version constraint", false, {}},
        {"failed to delete from state", false, {}},
        {"could not read from config", false, {}},
        {"Error reading from socket, check server logs", false, {}},
        {"Delete from uninitialized collections.Map", true, {}},
        {"Update failed; set the proxy", false, {}},
        {"Update failed SET proxy = 1", true, {"failed"}},
        // A name the statement's WITH clause defines is no table; the tables
        // inside its definition are, and so is a qualified name.
        {"WITH popular AS (SELECT * FROM posts) SELECT * FROM popular", true, {"posts"}},
        {"SELECT * FROM posts JOIN popular ON popular.id = posts.id", true, {"posts", "popular"}},
        {"WITH popular AS (SELECT * FROM posts) SELECT * FROM blog.popular", true, {"posts", "popular"}},
        // A ";" inside an SQL string ends no statement (wrong before:
        // `popular` after it was a table).
        {"WITH popular AS (SELECT * FROM posts) SELECT ';' AS s, p.id FROM popular p", true, {"posts"}},
        {"WITH popular AS (SELECT * FROM posts) SELECT 1; SELECT p.id FROM popular p", true, {"posts", "popular"}},
        // PostgreSQL's empty select list (wrong before: no statement).
        {"SELECT FROM pg_class WHERE relname = $1", true, {"pg_class"}},
        {"select from menu", false, {}},
        // Comments count as white space (wrong before: no table), and the
        // words inside them name none.
        {"SELECT id FROM users -- x", true, {"users"}},
        {"SELECT id\nFROM users  -- note\nWHERE id = 1", true, {"users"}},
        {"SELECT id FROM users /* t */ WHERE id = 1", true, {"users"}},
        {"UPDATE t /* c */ SET a = 1", true, {"t"}},
        {"DELETE FROM t -- c", true, {"t"}},
        {"SELECT id FROM users WHERE id = 1 -- from cache", true, {"users"}},
        {"SELECT id FROM users WHERE id = 1", true, {"users"}},
        // ONLY, a FROM of a function or after DISTINCT, and a WITH name
        // defined AS MATERIALIZED are no tables (wrong before: each one).
        {"SELECT * FROM ONLY orders", true, {"orders"}},
        {"DELETE FROM ONLY orders WHERE id = ?", true, {"orders"}},
        {"SELECT EXTRACT(YEAR FROM CURRENT_DATE) FROM orders", true, {"orders"}},
        {"SELECT a FROM t WHERE a IS DISTINCT FROM b", true, {"t"}},
        {"WITH popular AS MATERIALIZED (SELECT * FROM posts) SELECT * FROM popular", true, {"posts"}},
        {"SELECT * FROM t WHERE id IN (SELECT id FROM bans)", true, {"t", "bans"}},
        // An SQL string is a value (wrong before: `pg`, and the "--" of a
        // dollar-quoted body hid `orders`); an UPDATE after ON or FOR is a
        // clause (wrong before: `CURRENT_TIMESTAMP`, `NOWAIT`); escaped blanks
        // are white space and a leading comment comes before the statement
        // (wrong before: no table). Each beside the plain statement.
        {"SELECT 'hello world from pg'", true, {}},
        {"SELECT 'hello world' FROM pg", true, {"pg"}},
        {"CREATE TABLE t (a int); CREATE FUNCTION f() RETURNS int AS $$ SELECT 1 -- x $$ LANGUAGE sql; "
         "SELECT * FROM orders",
         true, {"orders"}},
        {"ALTER TABLE t ADD foo datetime ON UPDATE CURRENT_TIMESTAMP", true, {}},
        {"UPDATE t SET foo = CURRENT_TIMESTAMP", true, {"t"}},
        {"SELECT * FROM t FOR UPDATE NOWAIT", true, {"t"}},
        {"SELECT id\\nFROM users\\r\\n\\tWHERE id = 1", true, {"users"}},
        {"SELECT id\nFROM users\r\n\tWHERE id = 1", true, {"users"}},
        {"-- active users\\nSELECT id FROM users", true, {"users"}},
        {"/* report */ SELECT id FROM users", true, {"users"}},
        {"-- SELECT id FROM users", false, {}},
        // The body of a routine or a DO block is SQL whose tables count
        // (wrong before: none); every other dollar quote stays a value.
        {"CREATE TABLE t (a int); CREATE FUNCTION f() RETURNS void AS $body$ DELETE FROM tmp_rows; $body$ "
         "LANGUAGE sql",
         true, {"tmp_rows"}},
        {"CREATE TABLE t (a int); DO $$ BEGIN INSERT INTO audit (a) VALUES (1); END $$", true, {"audit"}},
        {"CREATE TABLE t (a int); CREATE FUNCTION f() RETURNS text AS $$ SELECT a FROM users -- it's\n$$ "
         "LANGUAGE sql; SELECT $$hello from pg$$, b FROM orders",
         true, {"users", "orders"}},
        {"CREATE TABLE t (a int); DO $o$ BEGIN EXECUTE $i$ DELETE FROM staged $i$; END $o$", true, {}},
        // A lock's options, the object of a sentence, a routine's variable
        // and an UPDATE's alias name no table (wrong before: SKIP, nil, n,
        // u); each beside the statement whose table stays.
        {"SELECT * FROM jobs FOR NO KEY UPDATE SKIP LOCKED", true, {"jobs"}},
        {"UPDATE jobs SET a = 1", true, {"jobs"}},
        {"Delete from nil map", false, {}},
        {"delete from users where id = $1", true, {"users"}},
        {"CREATE TABLE t (a int); CREATE FUNCTION f() RETURNS int AS $$ DECLARE n int; BEGIN SELECT count(*) INTO n "
         "FROM orders; END $$",
         true, {"orders"}},
        {"INSERT INTO n VALUES (1)", true, {"n"}},
        {"UPDATE u SET name = $1 FROM members AS u WHERE u.id = $2", true, {"members"}},
        {"UPDATE members SET name = $1 FROM teams t WHERE t.id = members.team", true, {"teams", "members"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_sql_statement(c.literal), c.sql) << c.literal;
        if (c.sql) {
            EXPECT_EQ(sql_table_names(c.literal), c.tables) << c.literal;
        }
    }
    // A statement quoted inside the literal ends at its closing quote, as
    // the literal pairs its quotes (wrong before: `b` was inside a string);
    // beside the plain statement.
    struct Quoted {
        std::string literal;
        std::vector<std::string_view> tables;
    };
    const Quoted quoted[] = {
        {"PERFORM format('UPDATE t SET v = 1;') FROM b WHERE c = 'x'", {"b", "t"}},
        {"SELECT v FROM b WHERE c = 'x'", {"b"}},
    };
    for (const Quoted& q : quoted) {
        const SqlStatementText statement = sql_from_statement(q.literal);
        EXPECT_EQ(sql_table_names(statement.text, statement.quote_close), q.tables) << q.literal;
    }
    const std::string long_name(129, 'a');
    EXPECT_TRUE(sql_table_names("SELECT * FROM " + long_name).empty());
    EXPECT_EQ(sql_table_names("SELECT * FROM " + long_name.substr(1)).size(), 1u);
    // Very many keywords in one literal, none of them in lower case: each
    // keyword's search resumes, never reading the text again per place.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "SELECT a FROM t WHERE ";
    EXPECT_EQ(sql_table_names(many).size(), 100000u);
}

TEST(GoClients, ClientMethodNames) {
    EXPECT_EQ(go_client_method("Get"), "GET");
    EXPECT_EQ(go_client_method("OPTIONS"), "OPTIONS");
    EXPECT_EQ(go_client_method("All"), std::nullopt);
    EXPECT_EQ(go_client_method("get"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
