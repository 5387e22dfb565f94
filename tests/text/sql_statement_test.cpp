#include "text/sql_statement.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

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
        {"with recursive tree (id) as (select 1)", true},
        // A statement shown in quotes inside a message.
        {"Raw SQL operation -> ['SELECT * FROM book']", true},
        {"ran 'update the docs'", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_sql_statement(c.text), c.statement) << c.text;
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
}

}  // namespace
}  // namespace tarnwick
