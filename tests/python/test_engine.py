"""Builds of small repositories made in temporary directories: generate,
generate_many, parse_file_to_json, the counting and export methods, the
incremental statistics lines and the error texts of the build."""

import errno
import json
import os
import subprocess
import sys
import textwrap

import pytest

import tarnwick_py

CACHE_LINE = "[incremental] reused {}, reparsed {}, evicted {} (parse cache)\n"


@pytest.fixture(autouse=True)
def no_persist(monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")


def write(root, rel, text=""):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def err_of(capfd):
    return capfd.readouterr().err


def test_generate_counts_and_records(tmp_path, capfd):
    write(tmp_path, "pkg/app.py", "x = 1\n")
    write(tmp_path, "main.go", "package main\n")
    graph = tarnwick_py.generate(str(tmp_path))
    assert graph.node_count() == 2
    assert graph.edge_count() == 0
    assert graph.cross_edge_count() == 0
    assert json.loads(graph.edges_json()) == []
    records = json.loads(graph.nodes_json())
    # the go graph comes before the python graph
    assert [(r["qname"], r["name"], r["kind"], r["confidence"]) for r in records] == [
        ("main", "main", 1, "strong"),
        ("pkg::app", "app", 1, "strong"),
    ]
    # the python module node carries its position: 1-based lines, the module
    # ending after the final line break
    locations = {r["qname"]: (r["path"], r["start_line"], r["end_line"]) for r in records}
    assert locations["pkg::app"] == ("pkg/app.py", 1, 2)
    assert err_of(capfd) == CACHE_LINE.format(0, 2, 0)
    assert not (tmp_path / ".ai" / "tarnwick" / "manifest.json").exists()


def test_incremental_statistics_across_runs(tmp_path, capfd):
    write(tmp_path, "a.py", "a = 1\n")
    write(tmp_path, "b.py", "b = 1\n")
    write(tmp_path, "c.go", "package c\n")
    write(tmp_path, "go.mod", "module example.com/one\n")
    repo = str(tmp_path)

    tarnwick_py.generate(repo)
    assert err_of(capfd) == CACHE_LINE.format(0, 3, 0)
    assert (tmp_path / ".ai" / "tarnwick" / "parse_cache.bin").is_file()

    tarnwick_py.generate(repo)
    assert err_of(capfd) == CACHE_LINE.format(3, 0, 0)

    write(tmp_path, "a.py", "a = 2\n")
    tarnwick_py.generate(repo)
    assert err_of(capfd) == CACHE_LINE.format(2, 1, 0)

    (tmp_path / "b.py").unlink()
    graph = tarnwick_py.generate(repo)
    assert err_of(capfd) == CACHE_LINE.format(2, 0, 1)
    assert graph.node_count() == 2

    write(tmp_path, "go.mod", "module example.com/two\n")
    tarnwick_py.generate(repo)
    assert err_of(capfd) == (
        "[incremental] build context changed (repo path or go.mod module), "
        "discarding 2 cached parses\n" + CACHE_LINE.format(0, 2, 0)
    )

    # the same directory under another path text is another context
    tarnwick_py.generate(repo + "/")
    assert err_of(capfd).startswith("[incremental] build context changed")


# A C file of brackets opened past what the parser's memory budget lets it
# hold (64 MiB for a file this small): a code file that is parsed and fails.
FAILING_CODE = "int a = " + "(" * 300_000
TOO_MANY_PACKAGES = "".join(f"r{i}\n" for i in range(10_001))


# (files, the [incremental] line of a first and of a second build as
# (reused, reparsed, evicted), whether the build raises): the line counts
# every code file a build parsed, a failed one too (never cached, so parsed
# again), as it counts one that parsed; a manifest is no code file and is
# counted neither when it is read nor when it fails.
@pytest.mark.parametrize(
    "files, first, second, raises",
    [
        ({"ok.py": "x = 1\n"}, (0, 1, 0), (1, 0, 0), False),
        ({"deep.c": FAILING_CODE}, (0, 1, 0), (0, 1, 0), True),
        ({"ok.py": "x = 1\n", "deep.c": FAILING_CODE}, (0, 2, 0), (1, 1, 0), False),
        ({"requirements.txt": "requests\n"}, (0, 0, 0), (0, 0, 0), False),
        ({"requirements.txt": TOO_MANY_PACKAGES}, (0, 0, 0), (0, 0, 0), True),
    ],
    ids=["parsed", "parsed-and-failed", "parsed-beside-failed", "manifest", "failed-manifest"],
)
def test_the_cache_line_counts_every_file_parsed(tmp_path, capfd, files, first, second, raises):
    for rel, text in files.items():
        write(tmp_path, rel, text)
    for counts in (first, second):
        if raises:
            with pytest.raises(ValueError, match="^no nodes produced; 1 parse errors: "):
                tarnwick_py.generate(str(tmp_path))
        else:
            tarnwick_py.generate(str(tmp_path))
        lines = [line for line in err_of(capfd).splitlines(keepends=True) if line.startswith("[incremental]")]
        assert lines == [CACHE_LINE.format(*counts)]


def test_full_build_removes_the_cache(tmp_path, capfd):
    write(tmp_path, "a.py")
    cache = tmp_path / ".ai" / "tarnwick" / "parse_cache.bin"
    tarnwick_py.generate(str(tmp_path), incremental=False)
    assert err_of(capfd) == ""  # no cache: no line, and nothing to remove
    tarnwick_py.generate(str(tmp_path))
    assert cache.is_file()
    err_of(capfd)
    tarnwick_py.generate(repo_path=str(tmp_path), incremental=False)
    assert not cache.exists()
    assert err_of(capfd) == ""
    tarnwick_py.generate(str(tmp_path))
    assert err_of(capfd) == CACHE_LINE.format(0, 1, 0)


def test_unusable_cache_file_is_a_fresh_cache(tmp_path, capfd):
    write(tmp_path, "a.py")
    cache = tmp_path / ".ai" / "tarnwick" / "parse_cache.bin"
    cache.parent.mkdir(parents=True)
    cache.write_bytes(b"\xff" * 64)
    assert tarnwick_py.generate(str(tmp_path)).node_count() == 1
    assert err_of(capfd) == CACHE_LINE.format(0, 1, 0)


def test_failed_cache_save_is_only_warned(tmp_path, capfd):
    write(tmp_path, "a.py")
    write(tmp_path, ".ai", "a file where the cache directory belongs")
    assert tarnwick_py.generate(str(tmp_path)).node_count() == 1
    lines = err_of(capfd).splitlines()
    assert lines[0] == CACHE_LINE.format(0, 1, 0).rstrip("\n")
    assert lines[1].startswith("[incremental] warning: failed to save parse cache: ")
    assert len(lines) == 2


def test_cache_lost_to_a_full_disk_is_warned(tmp_path):
    """The parses of a build wait on disk for the cache save; a disk that
    fills up under them loses them, and the build says so in one line instead
    of saving no cache in silence. A limit on the size of a file the child
    writes stands in for the full disk."""
    for i in range(40):
        write(tmp_path, f"m{i}.py", "".join(f"def f{i}_{j}(a, b):\n    return a + b\n" for j in range(40)))
    script = textwrap.dedent(
        """
        import resource, sys, tarnwick_py
        resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))
        tarnwick_py.generate(sys.argv[1])
        """
    )
    env = dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    assert lines[0] == CACHE_LINE.format(0, 40, 0).rstrip("\n")
    assert lines[1].startswith("[incremental] warning: failed to save parse cache: ")
    assert lines[1].endswith(": " + os.strerror(errno.EFBIG))
    assert len(lines) == 2
    assert not (tmp_path / ".ai" / "tarnwick" / "parse_cache.bin").exists()


def test_generate_error_texts(tmp_path):
    missing = str(tmp_path / "missing")
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(missing)
    assert str(caught.value) == "not a directory: " + missing
    with_nul = str(tmp_path) + "\0/elsewhere"
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(with_nul)
    # The NUL is written as its escape, as every control character is.
    assert str(caught.value) == "not a directory: " + str(tmp_path) + "\\x00/elsewhere"
    file_path = write(tmp_path, "file.py")
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(str(file_path), incremental=False)
    assert str(caught.value) == "not a directory: " + str(file_path)


def test_empty_repository_is_an_empty_graph(tmp_path):
    graph = tarnwick_py.generate(str(tmp_path), False)
    assert graph.node_count() == 0
    assert graph.nodes_json() == "[]"
    assert graph.edges_json() == "[]"


def test_generate_many(tmp_path):
    one = tmp_path / "one"
    two = tmp_path / "two"
    write(one, "a.py")
    write(two, "b.rb")
    missing = str(tmp_path / "missing")
    graph = tarnwick_py.generate_many([str(one), missing, str(two)])
    assert graph.node_count() == 2
    assert not (one / ".ai").exists()  # no cache, no save
    assert tarnwick_py.generate_many((str(one), str(one))).node_count() == 2

    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate_many([])
    assert str(caught.value) == "repo_paths must not be empty"
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate_many([missing])
    assert str(caught.value) == (
        "no graphs produced from 1 paths; first error: not a directory: " + missing
    )
    empty = tmp_path / "empty"
    empty.mkdir()
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate_many([str(empty)])
    assert str(caught.value) == "no graphs produced from 1 paths: no file in them gave a node"


def test_parse_file_to_json():
    records = json.loads(tarnwick_py.parse_file_to_json("x = 1\n", "pkg/m.py", "python"))
    assert records == [
        {
            "id": records[0]["id"],
            "kind": 1,
            "name": "m",
            "qname": "pkg::m",
            "confidence": "strong",
        }
    ]
    text = tarnwick_py.parse_file_to_json("", 'we"ird\x01/a.js', "js")
    assert json.loads(text)[0]["qname"] == 'we"ird\x01::a'
    for lang in ("cobol", "proto", "Python"):
        with pytest.raises(ValueError) as caught:
            tarnwick_py.parse_file_to_json("", "m.py", lang)
        assert str(caught.value).startswith("lang must be angular|c_cpp|")
        assert str(caught.value).endswith(f", got `{lang}`")


def test_node_ids_follow_the_repository_text(tmp_path):
    write(tmp_path, "a.py")
    first = json.loads(tarnwick_py.generate(str(tmp_path), False).nodes_json())
    second = json.loads(tarnwick_py.generate(str(tmp_path) + os.sep, False).nodes_json())
    assert first[0]["id"] != second[0]["id"]


def test_automatic_save_unless_disabled(tmp_path, monkeypatch, capfd):
    write(tmp_path, "a.py")
    monkeypatch.setenv("VESK_NO_PERSIST", "1 ")
    tarnwick_py.generate(str(tmp_path))
    assert (tmp_path / ".ai" / "tarnwick" / "manifest.json").is_file()


hooks = pytest.mark.skipif(
    not hasattr(tarnwick_py, "_raise_internal"),
    reason="needs the test-hook build (scripts/test_with_hooks.sh)",
)


@hooks
def test_failing_file_costs_one_text_and_others_survive(tmp_path, capfd):
    write(tmp_path, "bad.py", "TARNWICK_TEST_PANIC\n")
    write(tmp_path, "good.py", "x = 1\n")
    graph = tarnwick_py.generate(str(tmp_path))
    assert [r["qname"] for r in json.loads(graph.nodes_json())] == ["good"]
    # the failed file is counted as parsed but not cached (so it is parsed
    # again), and the build says it left it out
    failure = "[generate] bad.py: PANIC (python parser/extractors): staged parser failure\n"
    assert err_of(capfd) == CACHE_LINE.format(0, 2, 0) + failure
    tarnwick_py.generate(str(tmp_path))
    assert err_of(capfd) == CACHE_LINE.format(1, 1, 0) + failure


@hooks
def test_only_failing_files_raise_with_the_first_text(tmp_path, capfd):
    write(tmp_path, "a.py", "TARNWICK_TEST_PANIC\n")
    write(tmp_path, "b.go", "TARNWICK_TEST_PANIC\n")
    with pytest.raises(ValueError) as caught:
        tarnwick_py.generate(str(tmp_path), incremental=False)
    assert str(caught.value) == (
        "no nodes produced; 2 parse errors: "
        "a.py: PANIC (python parser/extractors): staged parser failure"
    )
    assert err_of(capfd) == ""
    assert not (tmp_path / ".ai").exists()
