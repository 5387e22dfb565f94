"""Hostile paths and repositories: nothing is removed or written before the
repository path is checked, no write follows a link inside the repository,
and concurrent builds of one repository do not disturb each other."""

import os
import subprocess
import sys
import textwrap

import pytest

import tarnwick_py


def write(root, rel, text=""):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


@pytest.mark.parametrize("incremental", [False, True])
def test_a_path_with_nul_removes_nothing(tmp_path, incremental):
    # The system would see the text only up to the NUL, which names the file.
    victim = write(tmp_path, "file.txt", "keep me")
    for path in (str(victim) + "\0", str(victim) + "\0/more", str(tmp_path) + "\0"):
        with pytest.raises(ValueError) as caught:
            tarnwick_py.generate(path, incremental=incremental)
        assert str(caught.value) == "not a directory: " + path.replace("\0", "\\x00")
    assert victim.read_text() == "keep me"
    assert not (tmp_path / ".ai").exists()


def test_a_file_given_as_repository_is_left_alone(tmp_path):
    victim = write(tmp_path, "file.txt", "keep me")
    with pytest.raises(ValueError):
        tarnwick_py.generate(str(victim), incremental=False)
    assert victim.read_text() == "keep me"


@pytest.mark.parametrize("link", [".ai", ".ai/tarnwick"])
def test_no_write_through_a_link_inside_the_repository(tmp_path, link, capfd, monkeypatch):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "manifest.json").write_text("someone else's")
    write(repo, "a.py", "def f():\n    pass\n")
    (repo / link).parent.mkdir(parents=True, exist_ok=True)
    os.symlink(outside, repo / link)
    for incremental in (True, False):
        graph = tarnwick_py.generate(str(repo), incremental=incremental)
        assert graph.node_count() == 2
        err = capfd.readouterr().err
        assert f"{repo / link}: is a symbolic link" in err
        with pytest.raises(ValueError) as caught:
            graph.save_to_default(str(repo))
        assert str(caught.value).endswith(f"{repo / link}: is a symbolic link")
    assert sorted(os.listdir(outside)) == ["manifest.json"]
    assert (outside / "manifest.json").read_text() == "someone else's"
    # A store directory named by the caller may be a link.
    graph.save_to(str(repo / link))
    assert "manifest.json" in os.listdir(outside)
    assert tarnwick_py.load_from_gmap(str(outside)).node_count() == 2


OUTSIDE_TEXT = "".join(f"{i}\n" for i in range(1, 2001))


def hard_link_outside(journal, outside):
    journal.unlink()
    os.link(outside, journal)


def sparse_journal(journal, outside):
    with open(journal, "r+b") as f:
        f.truncate(2 << 30)


def folder_journal(journal, outside):
    journal.unlink()
    journal.mkdir()


def fifo_journal(journal, outside):
    journal.unlink()
    os.mkfifo(journal)


# (what lies under the journal's name, how it got there, the warning): the
# journal a build made is read and added to; any other is not read, the
# build says why, and no file outside the repository is written.
JOURNALS = [
    ("made by a build", lambda journal, outside: None, None),
    ("hard link to a file outside", hard_link_outside, ": has other links"),
    ("2 GiB sparse file", sparse_journal, ": larger than "),
    ("directory", folder_journal, ": is a directory"),
    ("FIFO", fifo_journal, ": is not a regular file"),
]


@pytest.mark.parametrize("plant,warning", [(p, w) for _, p, w in JOURNALS], ids=[n for n, _, _ in JOURNALS])
def test_only_the_caches_own_journal_is_read_or_written(tmp_path, monkeypatch, capfd, plant, warning):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    repo = tmp_path / "repo"
    for i in range(20):
        write(repo, f"m{i}.py", f"def f{i}():\n    return {i}\n")
    tarnwick_py.generate(str(repo))
    write(repo, "m0.py", "def f0():\n    return 100\n")
    tarnwick_py.generate(str(repo))
    journal = repo / ".ai" / "tarnwick" / "parse_cache.journal"
    assert journal.is_file()
    outside = write(tmp_path, "outside/notes.txt", OUTSIDE_TEXT)
    plant(journal, outside)
    capfd.readouterr()
    write(repo, "m1.py", "def f1():\n    return 101\n")
    graph = tarnwick_py.generate(str(repo))
    err = capfd.readouterr().err
    full = tarnwick_py.generate(str(repo), incremental=False)
    assert (graph.nodes_json(), graph.edges_json()) == (full.nodes_json(), full.edges_json())
    assert outside.read_text() == OUTSIDE_TEXT
    assert "No such device or address" not in err
    if warning is None:
        assert "journal not read" not in err
        assert "reused 19, reparsed 1" in err
    else:
        assert f"[incremental] warning: parse cache journal not read: {journal}{warning}" in err
        assert "reparsed 1" not in err  # the journal's entry of m0.py is not taken


def test_an_oversized_journal_costs_no_memory(tmp_path, monkeypatch):
    """A 2 GiB sparse journal is not read, beside the cache file as a build
    wrote it and beside the same file with a 1 TiB hole after it (a sparse
    file claims that size but stores none of it): the journal's bound follows
    what the cache holds, so both refuse it alike, the cache still serves,
    and a build that changes nothing peaks as one without a journal."""
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    repo = tmp_path / "repo"
    for i in range(20):
        write(repo, f"m{i}.py", f"def f{i}():\n    return {i}\n")
    tarnwick_py.generate(str(repo))
    state = repo / ".ai" / "tarnwick"
    dense = (state / "parse_cache.bin").read_bytes()
    script = ("import resource, sys, tarnwick_py\n"
              "tarnwick_py.generate(sys.argv[1])\n"
              "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
    warnings = []
    for cache_size in (len(dense), 1 << 40):
        with open(state / "parse_cache.bin", "wb") as f:
            f.write(dense)
            f.truncate(cache_size)
        with open(state / "parse_cache.journal", "wb") as f:
            f.write(b"garbage")
            f.truncate(2 << 30)
        run = subprocess.run([sys.executable, "-c", script, str(repo)], capture_output=True, text=True, check=True,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        assert int(run.stdout) < 512 * 1024, (cache_size, run.stdout)  # KiB: far below the journal's 2 GiB
        assert "reused 20, reparsed 0" in run.stderr, (cache_size, run.stderr)
        warnings.append([line for line in run.stderr.splitlines() if "warning" in line])
    journal = state / "parse_cache.journal"
    bound = len(dense) // 8 + (64 << 10)
    assert warnings == [[f"[incremental] warning: parse cache journal not read: {journal}: larger than {bound} bytes"]] * 2


def test_a_directory_under_the_journals_name_keeps_the_cache_whole(tmp_path, monkeypatch, capfd):
    """A directory stands where the journal belongs, which no build replaces:
    each build says so once and saves the cache whole without a journal, and
    the next build reuses it."""
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    repo = tmp_path / "repo"
    for i in range(20):
        write(repo, f"m{i}.py", f"def f{i}():\n    return {i}\n")
    tarnwick_py.generate(str(repo))
    journal = repo / ".ai" / "tarnwick" / "parse_cache.journal"
    journal.mkdir()
    capfd.readouterr()
    warning = (f"[incremental] warning: parse cache journal not read: {journal}: is a directory; "
               "the cache is saved whole, without a journal")
    statistics = []
    for changed in ("m1.py", "m2.py", None):
        if changed:
            write(repo, changed, "def changed():\n    return 1\n")
        graph = tarnwick_py.generate(str(repo))
        err = capfd.readouterr().err
        assert [line for line in err.splitlines() if "warning" in line] == [warning], err
        statistics += [line for line in err.splitlines() if line.endswith("(parse cache)")]
    assert statistics == ["[incremental] reused 19, reparsed 1, evicted 0 (parse cache)"] * 2 + [
        "[incremental] reused 20, reparsed 0, evicted 0 (parse cache)"]
    full = tarnwick_py.generate(str(repo), incremental=False)
    assert (graph.nodes_json(), graph.edges_json()) == (full.nodes_json(), full.edges_json())
    assert "could not remove parse cache" not in capfd.readouterr().err
    assert journal.is_dir()
    assert not (journal.parent / "parse_cache.bin").exists()


def test_concurrent_builds_of_one_repository(tmp_path):
    """Builds running at once each write their own temporary cache file."""
    for i in range(40):
        write(tmp_path, f"pkg/m{i}.py", f"def f{i}():\n    pass\n")
    script = textwrap.dedent(
        """
        import sys, tarnwick_py
        for _ in range(4):
            tarnwick_py.generate(sys.argv[1], incremental=False)
            tarnwick_py.generate(sys.argv[1])
        """
    )
    env = dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))
    procs = [subprocess.Popen([sys.executable, "-c", script, str(tmp_path)], env=env,
                              stderr=subprocess.PIPE, text=True) for _ in range(4)]
    errors = [p.communicate(timeout=300)[1] for p in procs]
    assert [p.returncode for p in procs] == [0, 0, 0, 0]
    assert not [line for err in errors for line in err.splitlines() if "warning" in line]
    leftovers = [name for name in os.listdir(tmp_path / ".ai" / "tarnwick") if name != "parse_cache.bin"]
    assert leftovers == []


@pytest.mark.parametrize("swapped", [".ai", ".ai/tarnwick"])
def test_no_write_outside_while_a_directory_is_swapped_for_a_link(tmp_path, swapped, monkeypatch):
    """A directory swapped for a link to another one every few milliseconds
    while builds run: every file is written through the directory checked
    and held open, so nothing lands in the other directory."""
    import multiprocessing
    import time
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    outside = tmp_path / "outside"
    for i in range(100):
        write(repo, f"pkg/m{i}.py", f"def f{i}(x):\n    return '{'y' * 200}'\n")
    tarnwick_py.generate(str(repo))
    real = repo / swapped
    aside = real.parent / (real.name + "-aside")
    # The other directory looks like the one it stands in for, so that a
    # write by path name would find its directories there.
    (outside / os.path.relpath(repo / ".ai" / "tarnwick", real)).mkdir(parents=True)
    stop = multiprocessing.Event()

    def swap():
        while not stop.is_set():
            try:
                os.rename(real, aside)
                os.symlink(outside, real)
                time.sleep(0.001)
                os.unlink(real)
                os.rename(aside, real)
                time.sleep(0.0005)
            except OSError:
                pass

    # A process of its own: a build may hold the interpreter lock throughout.
    swapper = multiprocessing.get_context("fork").Process(target=swap)
    swapper.start()
    try:
        for n in range(60):
            write(repo, "pkg/m0.py", f"def g{n}():\n    pass\n")
            tarnwick_py.generate(str(repo), incremental=n % 2 == 0)
    finally:
        stop.set()
        swapper.join()
    written = [os.path.join(d, f) for d, _, files in os.walk(outside) for f in files]
    assert written == []


# Run as an ordinary user: root reads any directory, whatever its mode.
UNPRIVILEGED_BUILD = """
    import os, sys, tarnwick_py
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    try:
        graph = tarnwick_py.generate(sys.argv[1], incremental=sys.argv[2] == "1")
        print("nodes", graph.node_count())
    except ValueError as failure:
        print("ValueError", failure)
"""


@pytest.mark.parametrize("mode,files,expected", [
    (0o000, ["a.py"], "ValueError cannot list directory: {}: Permission denied"),
    (0o311, ["a.py"], "ValueError cannot list directory: {}: Permission denied"),  # no read
    (0o644, ["a.py"], "ValueError cannot list directory: {}: Permission denied"),  # no search
    (0o755, [], "nodes 0"),  # an empty folder that can be listed is an empty repository
    (0o755, ["a.py"], "nodes 2"),
])
@pytest.mark.parametrize("incremental", [False, True])
def test_a_root_that_cannot_be_listed_is_refused(mode, files, expected, incremental):
    import shutil
    import tempfile
    # Outside the test's own temporary directory, which the unprivileged
    # user cannot enter.
    base = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(base, 0o755)
        repo = os.path.join(base, "repo")
        os.mkdir(repo)
        for name in files:
            with open(os.path.join(repo, name), "w") as file:
                file.write("def f():\n    pass\n")
            os.chmod(os.path.join(repo, name), 0o644)
        os.chmod(repo, mode)
        env = dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))
        done = subprocess.run([sys.executable, "-c", textwrap.dedent(UNPRIVILEGED_BUILD), repo,
                               "1" if incremental else "0"], env=env, capture_output=True, text=True, timeout=120)
        assert done.stdout == expected.format(repo) + "\n", done.stderr
        os.chmod(repo, 0o755)
        assert sorted(os.listdir(repo)) == files
    finally:
        os.chmod(os.path.join(base, "repo"), 0o755)
        shutil.rmtree(base)


def make_named_files(root, files):
    """Files by their raw names (bytes), each defining one function."""
    for name, function in files:
        with open(os.path.join(os.fsencode(root), name), "w") as out:
            out.write(f"def {function}():\n    pass\n")


def modules_and_paths(graph):
    import json
    return sorted((node["qname"], node["path"]) for node in json.loads(graph.nodes_json()))


@pytest.mark.parametrize("files, expected", [
    # Names that differ only in bytes that are not UTF-8: one module each.
    ([(b"x\xff.py", "alpha"), (b"x\xfe.py", "gamma")],
     [("x%FE", "x%FE.py"), ("x%FE::gamma", "x%FE.py"), ("x%FF", "x%FF.py"), ("x%FF::alpha", "x%FF.py")]),
    # UTF-8 names as they are.
    ([("\u00e9.py".encode(), "alpha"), ("\u00e8.py".encode(), "gamma")],
     [("\u00e8", "\u00e8.py"), ("\u00e8::gamma", "\u00e8.py"), ("\u00e9", "\u00e9.py"),
      ("\u00e9::alpha", "\u00e9.py")]),
    # A UTF-8 name that spells the escape of the other's byte stays apart.
    ([(b"x\xff.py", "alpha"), (b"x%FF.py", "gamma")],
     [("x%%FF", "x%%FF.py"), ("x%%FF::gamma", "x%%FF.py"), ("x%FF", "x%FF.py"), ("x%FF::alpha", "x%FF.py")]),
], ids=["not-utf8-pair", "utf8-pair", "utf8-name-spelling-an-escape"])
def test_names_stay_as_distinct_as_their_files(tmp_path, capfd, monkeypatch, files, expected):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    make_named_files(tmp_path, files)
    assert modules_and_paths(tarnwick_py.generate(str(tmp_path))) == expected
    capfd.readouterr()
    # Each file has a cache entry of its own: a build that changes nothing
    # parses nothing again.
    assert modules_and_paths(tarnwick_py.generate(str(tmp_path))) == expected
    assert "[incremental] reused 2, reparsed 0, evicted 0 (parse cache)" in capfd.readouterr().err


# (a path as os.listdir and os.path.join give it, the module a build makes
# of the file): parse_file_to_json spells the path as the walk does. A UTF-8
# name that spells an escape was taken as written there, so `caf%E9.py` met
# the file `caf\xe9.py` (one qualified name, one id) and `x%FF.py` was the
# module `x%FF`, the build's `x%%FF`.
PATH_SPELLINGS = [
    ("caf\udce9.py", "caf%E9"),
    ("caf%E9.py", "caf%%E9"),
    ("x\udcff.py", "x%FF"),
    ("x%FF.py", "x%%FF"),
    ("pkg\udcfe/%.py", "pkg%FE::%"),
    ("caf\u00e9.py", "caf\u00e9"),
]


def test_parse_file_to_json_spells_a_path_as_the_build_does(tmp_path, monkeypatch):
    import json
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    for path, _ in PATH_SPELLINGS:
        raw = os.path.join(os.fsencode(tmp_path), os.fsencode(path))
        os.makedirs(os.path.dirname(raw), exist_ok=True)
        with open(raw, "w") as out:
            out.write("def f():\n    pass\n")
    built = {node["qname"] for node in json.loads(tarnwick_py.generate(str(tmp_path), False).nodes_json())}
    ids = set()
    for path, module in PATH_SPELLINGS:
        parsed = json.loads(tarnwick_py.parse_file_to_json("def f():\n    pass\n", path, "python"))
        assert [node["qname"] for node in parsed] == [module, module + "::f"], path
        assert {module, module + "::f"} <= built, path
        ids.update(node["id"] for node in parsed)
    assert len(ids) == 2 * len(PATH_SPELLINGS)


# A NUL ends a path where the system reads it, and no file's path holds one:
# refused with ValueError, as generate and load_from_gmap refuse a path
# holding one; its neighbour is parsed.
@pytest.mark.parametrize("path, refused", [("x\x00.py", True), ("x.py", False)], ids=["nul", "plain"])
def test_parse_file_to_json_refuses_a_nul_in_the_path(path, refused):
    source = "def f():\n    pass\n"
    if not refused:
        assert "x::f" in tarnwick_py.parse_file_to_json(source, path, "python")
        return
    for call in (lambda: tarnwick_py.generate(path), lambda: tarnwick_py.load_from_gmap(path)):
        with pytest.raises(ValueError):
            call()
    with pytest.raises(ValueError, match="^path must not contain a NUL byte$"):
        tarnwick_py.parse_file_to_json(source, path, "python")


# A repository whose name is not UTF-8, given as os.listdir (and sys.argv)
# give it: a str holding a surrogate escape, which raised UnicodeEncodeError.
# Every path is now encoded as os.fsencode does, so each function takes the
# name as it takes a UTF-8 one; the str default_gmap_dir returns names the
# store's folder; the two repositories stay apart.
@pytest.mark.parametrize("raw, module", [(b"caf\xe9", "caf%E9::m"), ("caf\u00e9".encode(), "caf\u00e9::m")],
                         ids=["not-utf8", "utf8"])
def test_a_repository_named_as_os_listdir_gives_it(tmp_path, monkeypatch, raw, module):
    import json
    import pathlib
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    os.makedirs(os.path.join(os.fsencode(tmp_path), raw))
    (name,) = os.listdir(tmp_path)
    repo = os.path.join(str(tmp_path), name)
    write(pathlib.Path(repo), "pkg/a.py", "def alpha():\n    pass\n")
    graph = tarnwick_py.generate(repo)
    store = tarnwick_py.default_gmap_dir(repo)
    assert store == os.path.join(repo, ".ai", "tarnwick")
    assert os.path.isfile(os.path.join(store, "manifest.json"))
    assert tarnwick_py.is_stale(store, repo) is False
    assert tarnwick_py.load_from_gmap(store).nodes_json() == graph.nodes_json()
    graph.save_to(os.path.join(repo, "copy"))
    assert tarnwick_py.load_from_gmap(pathlib.Path(repo, "copy")).nodes_json() == graph.nodes_json()
    graph.save_to_default(repo)
    assert tarnwick_py.generate(pathlib.Path(repo), incremental=False).nodes_json() == graph.nodes_json()
    assert tarnwick_py.generate_many([repo]).nodes_json() == graph.nodes_json()
    parsed = json.loads(tarnwick_py.parse_file_to_json("x = 1\n", os.path.join(name, "m.py"), "python"))
    assert [node["qname"] for node in parsed] == [module]
    with pytest.raises(ValueError) as missing:
        tarnwick_py.generate(os.path.join(repo, name))
    assert str(missing.value) == "not a directory: " + os.path.join(repo, name).encode(
        "utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def test_repositories_named_apart_by_a_byte_stay_apart(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    for raw in (b"caf\xe9", b"caf\xe8", "caf\u00e9".encode()):
        os.makedirs(os.path.join(os.fsencode(tmp_path), raw))
    repos = [os.path.join(str(tmp_path), name) for name in sorted(os.listdir(tmp_path))]
    for repo in repos:
        write(tmp_path / repo, "a.py", "def alpha():\n    pass\n")
    import json
    ids = [node["id"] for node in json.loads(tarnwick_py.generate_many(repos).nodes_json())]
    assert len(ids) == 6 and len(set(ids)) == 6
