"""Hostile file contents: a parse that would make the runtime hold hundreds of
times its text is cancelled (and never aborts the interpreter, even under a
memory limit), so is one whose lexer would read its text over and over,
ambiguous files parse or fail alone within the bounds, files are read to the size they had when opened and a file that cannot be
held is one failure, definitions nested past the depth limit make no node,
and a file that is not valid UTF-8 is parsed like any other."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import tarnwick_py

# The grammars in which one long expression made the runtime abort.
LONG_EXPRESSIONS = [
    ("rust", "a.rs", "fn main(){let x=", ";}"),
    ("java", "A.java", "class A{int x=", ";}"),
    ("java", "a.kt", "class A{int x=", ";}"),
    ("csharp", "A.cs", "class A{int x=", ";}"),
    ("php", "a.php", "<?php $x=", ";"),
    ("ruby", "a.rb", "x=", "\n"),
    ("dart", "a.dart", "var x=", ";"),
    ("solidity", "a.sol", "contract A{uint x=", ";}"),
]


def long_expression(head, terms, tail):
    return head + "1+" * terms + "1" + tail


@pytest.fixture(autouse=True)
def no_persist(monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")


def child_env():
    return dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))


def run_child(script, *args, timeout=300):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script), *map(str, args)], env=child_env(),
                          capture_output=True, text=True, timeout=timeout)


@pytest.mark.parametrize("lang,path,head,tail", LONG_EXPRESSIONS)
def test_a_runaway_parse_is_cancelled_and_the_build_goes_on(tmp_path, lang, path, head, tail):
    (tmp_path / path).write_text(long_expression(head, 400_000, tail))
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(str(tmp_path), incremental=False)
    assert str(caught.value).startswith(
        f"no nodes produced; 1 parse errors: {path}: tree-sitter parse exceeded its memory budget of ")
    (tmp_path / "ok.py").write_text("def kept():\n    pass\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    assert "ok::kept" in [n["qname"] for n in json.loads(graph.nodes_json())]
    # the same shape, short, is an ordinary file
    (tmp_path / path).write_text(long_expression(head, 1000, tail))
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    assert any(n["qname"] == path.rsplit(".", 1)[0] for n in json.loads(graph.nodes_json()))


# Under an address-space limit the system refuses memory before the budget
# runs out; the parse must still end as a failure, not as an abort. The
# failure is the machine's, as in a build: MemoryError naming the file, not
# the text's ValueError. With 2,000 terms and no limit the same text parses.
MEMORY_LIMIT_SCRIPT = """
    import resource, sys, tarnwick_py
    lang, path, head, tail, terms, limited = sys.argv[1:7]
    text = head + "1+" * int(terms) + "1" + tail
    with open("/proc/self/status") as status:
        vm_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    limit = (vm_kb << 10) + (200 << 20)
    if limited == "1":
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        tarnwick_py.parse_file_to_json(text, path, lang)
        print("parsed")
    except (ValueError, MemoryError) as failure:
        print(type(failure).__name__, failure)
"""


@pytest.mark.parametrize("lang,path,head,tail", LONG_EXPRESSIONS[:3])
@pytest.mark.parametrize("terms,limited,outcome", [
    (2_000_000, "1", "MemoryError out of memory: {path}"),
    (2_000, "0", "parsed"),
], ids=["limited", "room-enough"])
def test_a_parse_under_a_memory_limit_fails_without_aborting(lang, path, head, tail, terms, limited, outcome):
    done = run_child(MEMORY_LIMIT_SCRIPT, lang, path, head, tail, terms, limited)
    assert done.returncode == 0, done.stderr
    # The limit lies far below the budget: the system refuses first.
    assert done.stdout == outcome.format(path=path) + "\n"
    assert "failed to allocate" not in done.stderr


def test_the_file_named_by_a_memory_error_is_escaped():
    lang, path, head, tail = LONG_EXPRESSIONS[0]
    hostile = "big\x1b[2J\u202e" + path
    done = run_child(MEMORY_LIMIT_SCRIPT, lang, hostile, head, tail, 2_000_000, "1")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "MemoryError out of memory: big\\x1b[2J\\u202e" + path + "\n"


# A C file of `int a = ` and thousands of `(` holds the runtime at about 250
# times its size, so one near 268,000 `(` stands at its budget's floor. It
# passes or fails alike in a fresh process after another file of the build,
# in full and incremental builds again and again and as parse_file_to_json,
# and under an address-space limit too, where the system serves the
# runtime's blocks in place of the parse arena. The child prints the outcome
# of each.
NEAR_BUDGET_SCRIPT = """
    import os, resource, sys, tarnwick_py
    repo, parens, limited = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
    if limited:
        with open("/proc/self/status") as status:
            vm_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
        limit = (vm_kb << 10) + (2 << 30)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    text = "int a = " + "(" * parens
    with open(os.path.join(repo, "a.c"), "w") as near:
        near.write(text)
    outcomes = []
    for incremental in (False, False, True, True, False):
        graph = tarnwick_py.generate(repo, incremental=incremental)
        outcomes.append("parsed" if graph.find_node("a") else "failed")
    for _ in range(2):
        try:
            tarnwick_py.parse_file_to_json(text, "a.c", "c_cpp")
            outcomes.append("parsed")
        except ValueError:
            outcomes.append("failed")
    print(" ".join(outcomes))
"""


@pytest.mark.parametrize("parens,expected", [
    (268_674, None),      # the first build refused it, the later ones did not
    (271_000, None),      # refused, but parsed under the address-space limit
    (266_000, "parsed"),
    (280_000, "failed"),
])
def test_a_file_near_its_budget_passes_or_fails_alike_in_every_build(tmp_path, parens, expected):
    (tmp_path / "0before.c").write_text("".join(f"int f{i}(int x) {{ return g(x, {i}) + h(x); }}\n"
                                                for i in range(5000)))
    outcomes = []
    for limited in ("0", "1"):
        done = run_child(NEAR_BUDGET_SCRIPT, tmp_path, parens, limited)
        assert done.returncode == 0, done.stderr
        outcomes += done.stdout.split()
    assert len(outcomes) == 14 and len(set(outcomes)) == 1, outcomes
    assert expected is None or outcomes[0] == expected


hooks = pytest.mark.skipif(
    not hasattr(tarnwick_py, "_raise_internal"),
    reason="needs the test-hook build (scripts/test_with_hooks.sh)",
)

# Units whose repetition makes the grammar's lexer scan to the end of the
# text from each one (an unclosed block comment, a line break in each for
# JavaScript, a raw string), beside a unit of ordinary code.
QUADRATIC_FILES = [
    ("c_cpp", "socket.c", '/* socket "fd" ',
     "/* Reads one record. */\nstatic int read_record(FILE *f, char *out, size_t n) {\n"
     "    if (f == NULL || n == 0) return -1;\n    return fread(out, 1, n, f) == n ? 0 : -2;\n}\n"),
    ("js", "socket.js", '/* socket "fd" \n',
     "// Loads one user.\nexport async function load(id) {\n  const res = await fetch(`/api/users/${id}`);\n"
     "  return res.ok ? res.json() : null;\n}\n"),
    ("rust", "raw.rs", 'r#"',
     "/// Adds two numbers.\npub fn add(a: i64, b: i64) -> i64 {\n    let s = r#\"raw\"#;\n"
     "    if s.is_empty() { return 0; }\n    a + b\n}\n"),
]


def repeated_to(unit, size):
    return unit * (size // len(unit))


@hooks
@pytest.mark.parametrize("lang,path,unit,ordinary_unit", QUADRATIC_FILES, ids=["c", "javascript", "rust"])
def test_a_parse_past_its_work_bound_is_one_failure_beside_an_ordinary_file(tmp_path, monkeypatch, capfd, lang,
                                                                             path, unit, ordinary_unit):
    # The bound lowered to 2,000 units of work per byte of the text: the
    # repeated units need tens of thousands, the ordinary code a few hundred.
    monkeypatch.setenv("TARNWICK_TEST_PARSE_WORK_PER_BYTE", "2000")
    quadratic = repeated_to(unit, 16 << 10)
    ordinary = repeated_to(ordinary_unit, len(quadratic))
    ordinary_path = "ordinary." + path.rsplit(".", 1)[1]
    failure = f"tree-sitter parse exceeded its work bound of {2000 * len(quadratic)} work units"
    with pytest.raises(ValueError) as caught:
        tarnwick_py.parse_file_to_json(quadratic, path, lang)
    assert str(caught.value) == failure
    assert len(json.loads(tarnwick_py.parse_file_to_json(ordinary, ordinary_path, lang))) > 1
    (tmp_path / path).write_text(quadratic)
    (tmp_path / ordinary_path).write_text(ordinary)
    capfd.readouterr()
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    paths = {n["path"] for n in json.loads(graph.nodes_json())}
    assert ordinary_path in paths and path not in paths
    lines = [line for line in capfd.readouterr().err.splitlines() if line.startswith("[generate]")]
    assert lines == [f"[generate] {path}: {failure}"]


# Files whose every `<` opens a type argument list and is a comparison too, so
# that each level of the parse stack is reached along several paths, and C#
# files whose two readings are compared node by node at every reduction. The
# runtime is patched (deps.lock): one pop follows at most 64 paths and copies
# the stack about once (8 KB of `a<` held 190 MB at once before), and each
# node pair compared counts toward the work bound (lowered here to 2,000
# units per byte, so that 4 KB of comparisons reach it).
AMBIGUOUS_FILES = [
    ("generic.java", "a<", 8 << 10),
    ("Generic.cs", "a<", 8 << 10),
    ("Ordinary.cs",
     "class Item { public string Name { get; set; } = \"\";\n"
     "  public List<int> Sizes(Dictionary<string, List<int>> m) => m[Name]; }\n", 8 << 10),
    ("Compared.cs", "a is b<", 4 << 10),
]


@hooks
def test_ambiguous_files_parse_or_fail_alone_within_the_bounds(tmp_path, monkeypatch, capfd):
    monkeypatch.setenv("TARNWICK_TEST_PARSE_WORK_PER_BYTE", "2000")
    for path, unit, size in AMBIGUOUS_FILES:
        (tmp_path / path).write_text(repeated_to(unit, size))
    capfd.readouterr()
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    paths = {n["path"] for n in json.loads(graph.nodes_json())}
    assert {"generic.java", "Generic.cs", "Ordinary.cs"} <= paths and "Compared.cs" not in paths
    compared = repeated_to("a is b<", 4 << 10)
    failure = f"tree-sitter parse exceeded its work bound of {2000 * len(compared)} work units"
    lines = [line for line in capfd.readouterr().err.splitlines() if line.startswith("[generate]")]
    assert lines == [f"[generate] Compared.cs: {failure}"]
    with pytest.raises(ValueError) as caught:
        tarnwick_py.parse_file_to_json(compared, "Compared.cs", "csharp")
    assert str(caught.value) == failure


# A Python method around a comment block of 1,035 indented lines (73.6 KB),
# which the grammar's scanner reads again from every line: about 520 times
# over, a quarter of a second. The old bound on bytes read dropped the whole
# file; now its module, class and methods are kept. Beside it, a Dart file of
# 12 KB whose reductions each move, summarize and merge long child lists
# (10 s unbounded) is cut short under a bound lowered to 10,000 units per
# byte, which the Python file stays below.
def python_method_with_comment_block(lines):
    comments = "".join("        # " + "c" * 60 + "\n" for _ in range(lines))
    return ("class A:\n    def f(self):\n" + comments + "        return 1\n\n"
            "    def g(self):\n        return 2\n")


@hooks
def test_a_long_comment_block_parses_beside_a_file_whose_steps_hide_work(tmp_path, monkeypatch, capfd):
    monkeypatch.setenv("TARNWICK_TEST_PARSE_WORK_PER_BYTE", "10000")
    (tmp_path / "commented.py").write_text(python_method_with_comment_block(1035))
    hostile = repeated_to('"$;\n', 12 << 10)
    (tmp_path / "strings.dart").write_text(hostile)
    capfd.readouterr()
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    qnames = {n["qname"] for n in json.loads(graph.nodes_json()) if n["path"] == "commented.py"}
    assert qnames == {"commented", "commented::A", "commented::A::f", "commented::A::g"}
    failure = f"tree-sitter parse exceeded its work bound of {10000 * len(hostile)} work units"
    lines = [line for line in capfd.readouterr().err.splitlines() if line.startswith("[generate]")]
    assert lines == [f"[generate] strings.dart: {failure}"]


# 100 KB of `a<` run past the memory budget, and the runtime's last pop of
# the stack took every byte the system gave and aborted the process. Under
# an address-space limit far above the budget (the parse arena's 4 GiB
# reservation and 3 GiB more) it must end as the budget's failure.
PAST_BUDGET_SCRIPT = """
    import resource, sys, tarnwick_py
    lang, path, unit, size = sys.argv[1:5]
    with open("/proc/self/status") as status:
        vm_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    limit = (vm_kb << 10) + (7 << 30)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        tarnwick_py.parse_file_to_json(unit * (int(size) // len(unit)), path, lang)
        print("parsed")
    except (ValueError, MemoryError) as failure:
        print(type(failure).__name__, failure)
"""


def test_an_ambiguous_file_past_its_budget_is_the_budgets_failure():
    done = run_child(PAST_BUDGET_SCRIPT, "java", "A.java", "a<", 100_000)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"ValueError tree-sitter parse exceeded its memory budget of {64 << 20} bytes\n"


def test_a_source_larger_than_the_parser_takes_is_one_failure(tmp_path):
    # Sparse: no disk is used, and nothing of it may be read.
    with open(tmp_path / "huge.py", "wb") as huge:
        huge.truncate(5 << 30)
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(str(tmp_path), incremental=False)
    assert str(caught.value) == "no nodes produced; 1 parse errors: huge.py: larger than 4294967295 bytes"
    (tmp_path / "ok.py").write_text("def kept():\n    pass\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    assert [n["qname"] for n in json.loads(graph.nodes_json())] == ["ok", "ok::kept"]


HOLD_SCRIPT = """
    import resource, sys, tarnwick_py
    limit = 1 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        graph = tarnwick_py.generate(sys.argv[1], incremental=False)
        print(graph.node_count())
    except ValueError as failure:
        print(failure)
"""


def test_a_source_the_memory_cannot_hold_is_one_failure(tmp_path):
    with open(tmp_path / "big.py", "wb") as big:
        big.truncate(2 << 30)
    done = run_child(HOLD_SCRIPT, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ("no nodes produced; 1 parse errors: big.py: cannot hold 2147483648 bytes in memory\n")
    (tmp_path / "ok.py").write_text("def kept():\n    pass\n")
    assert run_child(HOLD_SCRIPT, tmp_path).stdout == "2\n"


# Long call chains, deep nesting and long qualified names in every
# language: the stages after the parse take memory in proportion to the file
# (a stage that copied a growing prefix at every link or level, as the Elixir
# reader once did with each call's base, took hundreds of MB for 40 KB). The
# child builds each file and renders the graph, and prints how far its peak
# memory has risen above what it held at first; each file is below 512 KiB, so
# its parse may take the budget's floor of 64 MiB, and 32 MiB more is room
# for everything else.
LINKS, LEVELS = 10_000, 1_000
SEGMENTS = ["a"] * 10_000
SHAPES_BY_LANGUAGE = {
    "python": [("m.py", "def f():\n    x" + ".b()" * LINKS + "\n"),
               ("m.py", "".join(" " * i + "class A:\n" for i in range(300)) + " " * 300 + "pass\n"),
               ("m.py", "import " + ".".join(SEGMENTS) + "\n")],
    "typescript": [("m.ts", "function f() { x" + ".b()" * LINKS + "; }\n"),
                   ("m.ts", "namespace A { " * LEVELS + "}" * LEVELS + "\n"),
                   ("m.ts", "function f() { " + ".".join(SEGMENTS) + ".c(1); }\n")],
    "go": [("m.go", "package p\nfunc f() { x" + ".B()" * LINKS + " }\n"),
           ("m.go", "package p\nfunc f() { " + "func() { " * LEVELS + "}()" * LEVELS + " }\n"),
           ("m.go", "package p\nfunc f() { " + ".".join(SEGMENTS) + ".C(1) }\n")],
    "java": [("A.java", "class A { void f() { x" + ".b()" * LINKS + "; } }\n"),
             ("A.java", "class A { " * LEVELS + "}" * LEVELS + "\n"),
             ("A.java", "import " + ".".join(SEGMENTS) + ";\nclass A {}\n"),
             ("a.kt", "fun f() { x" + ".b()" * LINKS + " }\n")],
    "csharp": [("A.cs", "class A { void F() { x" + ".B()" * LINKS + "; } }\n"),
               ("A.cs", "namespace A { " * LEVELS + "}" * LEVELS + "\n"),
               ("A.cs", "class A { void F() { " + ".".join(SEGMENTS) + ".C(1); } }\n")],
    "php": [("a.php", "<?php function f() { $x" + "->b()" * LINKS + "; }\n"),
            ("a.php", "<?php function f() { " + "if (1) { " * LEVELS + "}" * LEVELS + " }\n"),
            ("a.php", "<?php function f() { \\" + "\\".join(SEGMENTS) + "::c(1); }\n")],
    "ruby": [("a.rb", "def f\n  x" + ".b" * LINKS + "\nend\n"),
             ("a.rb", "module A\n" * LEVELS + "end\n" * LEVELS),
             ("a.rb", "def f\n  " + "::".join(SEGMENTS).upper() + ".c(1)\nend\n")],
    "rust": [("a.rs", "fn f() { x" + ".b()" * LINKS + "; }\n"),
             ("a.rs", "mod a { " * LEVELS + "}" * LEVELS + "\n"),
             ("a.rs", "fn f() { " + "::".join(SEGMENTS) + "::c(1); }\n")],
    "swift": [("a.swift", "func f() { x" + ".b()" * LINKS + " }\n"),
              ("a.swift", "class A { " * LEVELS + "}" * LEVELS + "\n"),
              ("a.swift", "func f() { " + ".".join(SEGMENTS) + ".c(1) }\n")],
    "scala": [("a.scala", "object O {\n  def f() = {\n    x\n" + "      .b()\n" * LINKS + "  }\n}\n"),
              ("a.scala", "object A {\n" * LEVELS + "}\n" * LEVELS),
              ("a.scala", "object O {\n  def f() =\n    " + "\n      .".join(SEGMENTS) + ".c(1)\n}\n")],
    "elixir": [("a.ex", "def f do\n" + "a." * LINKS + "b(1)\nend\n"),
               ("a.ex", "defmodule A do\n" * LEVELS + "end\n" * LEVELS),
               ("a.ex", "defmodule M do\n  def f do\n    " + ".".join(SEGMENTS).upper() + ".c(1)\n  end\nend\n")],
    "dart": [("a.dart", "void f() { x" + ".b()" * LINKS + "; }\n"),
             ("a.dart", "void f() { " + "if (1) { " * LEVELS + "}" * LEVELS + " }\n"),
             ("a.dart", "import 'package:" + "/".join(SEGMENTS) + ".dart';\n")],
    "clojure": [("a.clj", "(defn f [] (-> x" + " (b)" * LINKS + "))\n"),
                ("a.clj", "(defn f [] " + "(f " * LEVELS + ")" * LEVELS + ")\n"),
                ("a.clj", "(defn f [] (" + ".".join(SEGMENTS) + "/c 1))\n")],
    "c_cpp": [("a.c", "void f(void) { x" + ".b" * LINKS + "(); }\n"),
              ("a.cpp", "namespace a { " * LEVELS + "}" * LEVELS + "\n"),
              ("a.cpp", "void f() { " + "::".join(SEGMENTS) + "::c(1); }\n")],
    "terraform": [("a.tf", 'resource "a" "b" {\n  x = ' + ".".join(SEGMENTS) + "\n}\n"),
                  ("a.tf", "a {\n" * LEVELS + "}\n" * LEVELS)],
    "solidity": [("a.sol", "contract C { function f() public { x" + ".b()" * LINKS + "; } }\n"),
                 ("a.sol", "contract C { function f() public { " + "if (true) { " * LEVELS + "}" * LEVELS + " } }\n")],
    "vue": [("a.vue", "<script>\nexport default { methods: { f() { x" + ".b()" * LINKS + "; } } }\n</script>\n")],
}

SHAPES_SCRIPT = """
    import json, os, resource, sys, tarnwick_py
    shapes = json.loads(sys.stdin.read())
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for at, (path, text) in enumerate(shapes):
        repo = os.path.join(sys.argv[1], str(at))
        os.makedirs(repo)
        with open(os.path.join(repo, path), "w") as source:
            source.write(text)
        try:
            graph = tarnwick_py.generate(repo, incremental=False)
            graph.nodes_json(), graph.edges_json(), graph.dense_text()
        except ValueError:
            pass  # past a bound of the parse: a failure of its own
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(path, (after - before) >> 10)
"""


@pytest.mark.parametrize("language", sorted(SHAPES_BY_LANGUAGE))
def test_long_chains_deep_nesting_and_long_names_take_memory_in_proportion(tmp_path, language):
    shapes = SHAPES_BY_LANGUAGE[language]
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(SHAPES_SCRIPT), str(tmp_path)],
                          input=json.dumps(shapes), env=child_env(), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    rises = [int(line.split()[1]) for line in done.stdout.splitlines()]
    assert len(rises) == len(shapes)
    assert all(len(text) < 512 << 10 for _, text in shapes)
    assert max(rises) <= 96, rises  # MB


def test_nesting_past_the_depth_limit_makes_no_node(tmp_path):
    (tmp_path / "f.java").write_text("class A {" * 1000 + "}" * 1000)
    (tmp_path / "g.java").write_text("class B {" * 5 + "}" * 5)
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    qnames = [n["qname"] for n in json.loads(graph.nodes_json())]
    depths = [q.count("::") for q in qnames if q.startswith("f")]
    assert max(depths) == 256 and len(depths) == 257
    # a shallow file keeps every level
    assert [q for q in qnames if q.startswith("g")] == ["g"] + ["g" + "::B" * i for i in range(1, 6)]


def test_nested_csharp_namespaces_count_toward_the_depth_limit(tmp_path):
    (tmp_path / "n.cs").write_text("".join(f"namespace N{i} {{\n" for i in range(300)) + "}\n" * 300)
    (tmp_path / "m.cs").write_text("namespace M0 { namespace M1 { class C { void Run() {} } } }\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    nodes = json.loads(graph.nodes_json())
    deep = [n["name"] for n in nodes if n["path"] == "n.cs" and n["kind"] != MODULE_KIND]
    assert sorted(deep) == sorted(f"N{i}" for i in range(256))
    # a shallow file keeps every level
    assert sorted(n["name"] for n in nodes if n["path"] == "m.cs") == ["C", "M0", "M1", "Run", "m"]


# A byte that is not UTF-8 (Latin-1 comments, strings and names) costs the
# file nothing: its definitions are kept and every text that reaches an
# output reads as UTF-8, with U+FFFD for the bad bytes (one for each
# sequence that is not UTF-8, as Python's own "replace" decoding has it).
LATIN1_FILES = [
    ("a.py", b"# Autor: Jos\xe9\ndef lost_fn():\n    pass\n", "a::lost_fn"),
    ("A.java", b"/* Fran\xe7ois */\nclass A { String s = \"\xe9\"; void kept() {} }\n", "A::A::kept"),
    ("c.c", b"/* \xe9t\xe9 */\nint kept(void) { return 0; }\n", "c::kept"),
    ("d.go", b"package d\n// \xff\nfunc Kept() {}\n", "d::Kept"),
    ("e.rb", b"# \xe9\ndef kept_\xe9; end\ndef kept; end\n", "e::kept"),
]


@pytest.mark.parametrize("name,data,qname", LATIN1_FILES)
def test_a_file_that_is_not_utf8_is_parsed_like_any_other(tmp_path, name, data, qname):
    (tmp_path / name).write_bytes(data)
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    nodes = json.loads(graph.nodes_json())
    assert qname in [n["qname"] for n in nodes]
    # Every text crosses into Python as UTF-8 or the call would fail.
    graph.dense_text_full()
    text = data.decode("utf-8", "replace")
    module = next(n for n in nodes if n["kind"] == MODULE_KIND)
    assert code_of(graph, module) == text
    for node in nodes:
        assert code_of(graph, node) in text


MODULE_KIND = 1
CODE_CELL = 1


def code_of(graph, node):
    return next(text for kind, text in graph.node_cells(node["id"]) if kind == CODE_CELL)


# A bad byte inside a name stays in it as U+FFFD, and the code of every node
# that holds it shows U+FFFD there, in every language. Dart and Solidity
# admit only ASCII letters in names, so there the name does not hold it, as
# it would hold no other character they refuse; the code still does.
LATIN1_NAMES = [
    ("a.py", b'def first(): return "na\xefve"\n\ndef f\xe9te(): return 1\n\ndef clean(): return 2\n', True),
    ("a.go", b'package a\nfunc first() string { return "na\xefve" }\nfunc f\xe9te() int { return 1 }\n'
             b"func clean() int { return 2 }\n", True),
    ("a.ts", b'function first() { return "na\xefve"; }\nfunction f\xe9te() { return 1; }\n'
             b"function clean() { return 2; }\n", True),
    ("a.rs", b'fn first() -> &str { "na\xefve" }\nfn f\xe9te() -> i32 { 1 }\nfn clean() -> i32 { 2 }\n', True),
    ("A.java", b'class A { String first() { return "na\xefve"; }\n int f\xe9te() { return 1; }\n'
               b" int clean() { return 2; } }\n", True),
    ("B.kt", b'class B { fun first(): String { return "na\xefve" }\n fun f\xe9te(): Int { return 1 }\n'
             b" fun clean(): Int { return 2 } }\n", True),
    ("A.cs", b'class A { string first() { return "na\xefve"; }\n int f\xe9te() { return 1; }\n'
             b" int clean() { return 2; } }\n", True),
    ("a.rb", b'def first\n  "na\xefve"\nend\ndef f\xe9te\n  1\nend\ndef clean\n  2\nend\n', True),
    ("a.php", b'<?php\nfunction first() { return "na\xefve"; }\nfunction f\xe9te() { return 1; }\n'
              b"function clean() { return 2; }\n", True),
    ("a.swift", b'func first() -> String { return "na\xefve" }\nfunc f\xe9te() -> Int { return 1 }\n'
                b"func clean() -> Int { return 2 }\n", True),
    ("a.c", b'const char* first(void) { return "na\xefve"; }\nint f\xe9te(void) { return 1; }\n'
            b"int clean(void) { return 2; }\n", True),
    ("a.scala", b'object A {\n  def first(): String = "na\xefve"\n  def f\xe9te(): Int = 1\n'
                b"  def clean(): Int = 2\n}\n", True),
    ("a.clj", b'(ns a)\n(defn first [] "na\xefve")\n(defn f\xe9te [] 1)\n(defn clean [] 2)\n', True),
    ("a.ex", b'defmodule A do\n  def first, do: "na\xefve"\n  def f\xe9te, do: 1\n  def clean, do: 2\nend\n', True),
    ("a.dart", b'String first() { return "na\xefve"; }\nint f\xe9te() { return 1; }\nint clean() { return 2; }\n',
     False),
    ("a.sol", b'contract A {\n  function first() public returns (string memory) { return "na\xefve"; }\n'
              b"  function f\xe9te() public returns (uint) { return 1; }\n"
              b"  function clean() public returns (uint) { return 2; }\n}\n", False),
]


@pytest.mark.parametrize("name,data,letters_in_names", LATIN1_NAMES)
def test_a_bad_byte_in_a_name_stays_in_it(tmp_path, name, data, letters_in_names):
    (tmp_path / name).write_bytes(data)
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    nodes = {n["name"]: n for n in json.loads(graph.nodes_json())}
    text = data.decode("utf-8", "replace")
    named = ["first", "clean"] + (["f\ufffdte"] if letters_in_names else [])
    assert ("f\ufffdte" in nodes) == letters_in_names
    for word in named:
        code = code_of(graph, nodes[word])
        assert word in code and code in text
        assert nodes[word]["start_line"] == text[:text.index(word)].count("\n") + 1
    assert "\ufffd" not in code_of(graph, nodes["clean"])
    assert [n for n in nodes.values() if n["kind"] != MODULE_KIND and "f\ufffdte" in code_of(graph, n)]


def test_configuration_text_that_is_not_utf8_is_read_with_replacements(tmp_path):
    (tmp_path / "requirements.txt").write_bytes(b"requests\nbad\xff-name\n")
    (tmp_path / ".env").write_bytes(b"API_\xe9KEY=1\nPLAIN=2\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    qnames = sorted(n["qname"] for n in json.loads(graph.nodes_json()))
    assert "package:pypi:requests" in qnames
    assert "package:pypi:bad\ufffd-name" in qnames
    graph.save_to(str(tmp_path / "store"))
    again = tarnwick_py.load_from_gmap(str(tmp_path / "store"))
    assert again.dense_text_full() == graph.dense_text_full()


@pytest.mark.parametrize("path,text,failure", [
    ("big/Cargo.toml", "[dependencies]\n" + "".join(f"c{i} = 1\n" for i in range(200_000)),
     "big/Cargo.toml: package manifest larger than 1048576 bytes"),
    ("many/requirements.txt", "".join(f"r{i}\n" for i in range(10_001)),
     "many/requirements.txt: package manifest declares more than 10000 packages"),
])
def test_a_manifest_past_its_limits_is_one_failure(tmp_path, path, text, failure):
    """A manifest far larger than any real one, or declaring more packages
    than any real one, fails alone; the build keeps every other file."""
    (tmp_path / path).parent.mkdir()
    (tmp_path / path).write_text(text)
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(str(tmp_path), incremental=False)
    assert str(caught.value) == "no nodes produced; 1 parse errors: " + failure
    (tmp_path / "Cargo.toml").write_text("[dependencies]\nserde = 1\n")
    (tmp_path / "ok.py").write_text("def kept():\n    pass\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    qnames = [n["qname"] for n in json.loads(graph.nodes_json())]
    assert "ok::kept" in qnames and "package:cargo:serde" in qnames
    assert not [q for q in qnames if q.startswith(("package:cargo:c", "package:pypi:r"))]


def test_markdown_that_is_not_utf8_is_kept_with_replacements(tmp_path):
    (tmp_path / "README.md").write_bytes(b"# Caf\xe9\n\nNotes.\n")
    (tmp_path / "ok.py").write_text("x = 1\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    assert "Caf\ufffd" in graph.dense_text_full()
