"""A whole build of a small repository whose SQL literals the table reader
once misread, each beside the form it reads right: a quoted name with its
schema, a word inside an SQL string, the body of a PostgreSQL routine or DO
block (SQL that runs, unlike an old-style '...' body), a column's or a
foreign key's ON UPDATE, escaped line ends, a leading comment, and a Ruby
`.with(` key of another statement. Every SQL table of the graph is checked, and who reads it."""

import tarnwick_py as t

from repo_files import edges_by_qname, write_files

CATEGORIES = {name: number for number, name in t.category_names()}

FILES = {
    "app/reports.py": (
        "ACCOUNTS = 'SELECT * FROM \"public\".\"accounts\"'\n"
        "GREETING = \"SELECT 'hello world from pg' AS greeting\"\n"
        'MEMBERS = """\n-- active members\nSELECT id FROM members"""\n'
        'INVOICES = "SELECT id FROM invoices\\nWHERE id = 1"\n'
    ),
    "db/functions.py": (
        'PURGE = """CREATE TABLE t (a int);\n'
        "CREATE FUNCTION purge() RETURNS void AS $body$\n"
        "  DELETE FROM tmp_rows WHERE note <> 'it''s kept' -- all\n"
        "$body$ LANGUAGE sql;\n"
        "DO $$ BEGIN INSERT INTO audit (a) VALUES (1); END $$;\n"
        'SELECT $$hello from pg$$ FROM greetings"""\n'
        'OLD_STYLE = """CREATE TABLE t (a int);\n'
        "CREATE FUNCTION f() RETURNS void AS 'DELETE FROM old_rows' LANGUAGE sql\"\"\"\n"
    ),
    "db/migrate.php": (
        "<?php\n"
        "$a = 'alter table `posts` add `seen` datetime on update CURRENT_TIMESTAMP';\n"
        "$b = 'create table c (p int, foreign key (p) references posts (id) on update cascade)';\n"
        "$c = 'update `posts` set `seen` = 1';\n"
    ),
    "internal/store/store.go": (
        "package store\n\n"
        "func load() {\n"
        '\tdb.Query("SELECT id\\nFROM carts")\n'
        '\tdb.Query(`SELECT * FROM [dbo].[lines]`)\n'
        "}\n"
    ),
    "spec/user_spec.rb": (
        "expect(User).to receive(:find).with(users: 1)\n"
        'User.find_by_sql("SELECT * FROM users WHERE id = 1")\n'
        'Post.with(recent: Post.where(a: 1)).joins("JOIN recent ON recent.id = posts.id")\n'
    ),
}


def test_sql_tables_of_misread_literals(tmp_path):
    write_files(tmp_path, FILES)
    accesses = {
        (reader, table)
        for reader, category, table in edges_by_qname(tmp_path)
        if category == CATEGORIES["ACCESSES_DATA"] and table.startswith("data_entity:sql:")
    }
    assert accesses == {
        ("app::reports", "data_entity:sql:accounts"),
        ("app::reports", "data_entity:sql:members"),
        ("app::reports", "data_entity:sql:invoices"),
        ("db::functions", "data_entity:sql:tmp_rows"),
        ("db::functions", "data_entity:sql:audit"),
        ("db::functions", "data_entity:sql:greetings"),
        ("db::migrate", "data_entity:sql:posts"),
        ("internal::store::store", "data_entity:sql:carts"),
        ("internal::store::store", "data_entity:sql:lines"),
        ("internal::store::store::load", "data_entity:sql:carts"),
        ("spec::user_spec", "data_entity:sql:users"),
    }
