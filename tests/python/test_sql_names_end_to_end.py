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


# Names that name no table, each beside the statement whose table stays: a
# statement quoted in a call (its closing quote opens no string), a lock's
# options, prose after "Delete from", a routine's variable after INTO and an
# UPDATE's alias.
NO_TABLE_FILES = {
    "app/locks.py": (
        "CLAIM = 'SELECT * FROM jobs FOR NO KEY UPDATE SKIP LOCKED'\n"
        "TRY = 'SELECT * FROM tasks FOR NO KEY UPDATE NOWAIT'\n"
        "PERFORM = \"PERFORM format('UPDATE a SET v = 1;') FROM ledger WHERE c = 'x'\"\n"
        "MESSAGE = \"Raw SQL operation -> ['SELECT * FROM book']\"\n"
    ),
    "lib/adapter.rb": (
        "def drop_keys\n"
        "  execute <<~SQL\n"
        "    DO $$ BEGIN\n"
        "      PERFORM format('ALTER TABLE %I DROP CONSTRAINT %I;', t, c)\n"
        "      FROM information_schema.table_constraints WHERE constraint_type = 'FOREIGN KEY';\n"
        "    END $$;\n"
        "  SQL\n"
        "end\n"
        "def next_value\n"
        "  execute <<~SQL\n"
        "    CREATE FUNCTION next_value() RETURNS integer AS $$\n"
        "    DECLARE max_value integer;\n"
        "    BEGIN SELECT MAX(value) INTO max_value FROM counters; RETURN max_value + 1; END;\n"
        "    $$ LANGUAGE plpgsql;\n"
        "  SQL\n"
        "end\n"
    ),
    "src/Grammar.php": (
        "<?php\n"
        "$u = 'UPDATE [u] SET [u].[name] = ? FROM [users] AS [u] WHERE [u].[id] = ?';\n"
        "$d = 'DELETE [a] FROM [users] AS [a] WHERE [a].[id] = ?';\n"
    ),
    "internal/maps/maps.go": (
        "package maps\n\n"
        "func drop(db *sql.DB) {\n"
        '\tpanic("Delete from nil map")\n'
        '\tdb.Exec("delete from sessions where id = $1")\n'
        "}\n"
    ),
}


def test_sql_names_that_name_no_table(tmp_path):
    write_files(tmp_path, NO_TABLE_FILES)
    accesses = {
        (reader, table)
        for reader, category, table in edges_by_qname(tmp_path)
        if category == CATEGORIES["ACCESSES_DATA"] and table.startswith("data_entity:sql:")
    }
    assert accesses == {
        ("app::locks", "data_entity:sql:jobs"),
        ("app::locks", "data_entity:sql:tasks"),
        ("app::locks", "data_entity:sql:ledger"),
        ("app::locks", "data_entity:sql:book"),
        ("lib::adapter", "data_entity:sql:table_constraints"),
        ("lib::adapter", "data_entity:sql:counters"),
        ("src::Grammar", "data_entity:sql:users"),
        ("internal::maps::maps", "data_entity:sql:sessions"),
        ("internal::maps::maps::drop", "data_entity:sql:sessions"),
    }
