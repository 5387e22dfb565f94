"""Crashes and interruptions: a save killed at any point leaves a store that
loads as the old graph or the new one, and Ctrl-C ends a long build with
KeyboardInterrupt, leaving the previous parse cache and store as they were.
The kills and signals reach a child process."""

import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import tarnwick_py
from ctrl_c import hearing_ctrl_c, sends_ctrl_c

hooks = pytest.mark.skipif(
    not hasattr(tarnwick_py, "_raise_internal"),
    reason="needs the test-hook build (scripts/test_with_hooks.sh)",
)

# Builds the graph of a repository and saves it to a store directory (with
# "loop", again and again, alternating between two repositories).
SAVE_SCRIPT = textwrap.dedent(
    """
    import sys, tarnwick_py
    graphs = [tarnwick_py.generate(path, incremental=False) for path in sys.argv[3:]]
    print("ready", flush=True)
    if sys.argv[1] == "loop":
        while True:
            for graph in graphs:
                graph.save_to(sys.argv[2])
    graphs[0].save_to(sys.argv[2])
    """
)


def child_env(**extra):
    return dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path), **extra)


def write_repo(root, functions):
    """A repository whose graph changes in several shards with `functions`."""
    root.mkdir(parents=True, exist_ok=True)
    body = "".join(f"def {name}():\n    pass\n" for name in functions)
    (root / "m.py").write_text(body)
    (root / "main.go").write_text("package main\n" + "".join(f"func {n}() {{}}\n" for n in functions))
    return str(root)


def graph_text(graph):
    return graph.nodes_json(), graph.edges_json()


@pytest.fixture
def two_repos(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    old = write_repo(tmp_path / "old", ["a", "b"])
    new = write_repo(tmp_path / "new", ["c", "d", "e"])
    texts = {graph_text(tarnwick_py.generate(p, incremental=False)): name
             for name, p in (("old", old), ("new", new))}
    return old, new, texts


def loaded_as(store, texts):
    return texts[graph_text(tarnwick_py.load_from_gmap(store))]


@hooks
def test_save_killed_after_every_step(tmp_path, two_repos):
    old, new, texts = two_repos
    outcomes = []
    for step in range(1, 50):
        store = str(tmp_path / f"store-{step}")
        subprocess.run([sys.executable, "-c", SAVE_SCRIPT, "once", store, old],
                       env=child_env(), check=True, capture_output=True)
        run = subprocess.run([sys.executable, "-c", SAVE_SCRIPT, "once", store, new],
                             env=child_env(TARNWICK_TEST_STOP_SAVE_AT=str(step)), capture_output=True)
        outcomes.append(loaded_as(store, texts))
        if run.returncode == 0:
            break
        assert run.returncode == 86, run.stderr
    # Stopped early the store is still the old graph; late, already the new.
    assert outcomes[0] == "old" and outcomes[-1] == "new"
    assert len(outcomes) > 4
    # The completed store holds the manifest and shards only (the old graph's
    # shards, of another repository, stay as they always did).
    manifest = json.loads(open(os.path.join(store, "manifest.json")).read())
    names = os.listdir(store)
    assert {s["path"] for s in manifest["shards"]} <= set(names)
    assert [n for n in names if n != "manifest.json" and not n.endswith(".gmap")] == []


def test_random_kills_during_saves(tmp_path, two_repos):
    old, new, texts = two_repos
    store = str(tmp_path / "store")
    rng = random.Random(31)
    seen = set()
    for _ in range(12):
        child = subprocess.Popen([sys.executable, "-c", SAVE_SCRIPT, "loop", store, old, new],
                                 env=child_env(), stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "ready\n"
        time.sleep(rng.uniform(0.02, 0.25))
        child.kill()
        child.wait()
        child.stdout.close()
        if os.path.exists(os.path.join(store, "manifest.json")) or os.path.exists(
                os.path.join(store, "save-complete")):
            seen.add(loaded_as(store, texts))
    assert seen
    # The next save clears the temporaries of the killed writers.
    tarnwick_py.load_from_gmap(store).save_to(store)
    assert [name for name in os.listdir(store) if ".tmp." in name] == []


CACHE_BUILD_SCRIPT = "import sys, tarnwick_py; tarnwick_py.generate(sys.argv[1])"

# The save steps of the parse cache: appending a build's changes to the
# journal (1 cut to its whole records, 2 half of the first change written,
# 3 the first change written, 4 all of them written), and writing the cache
# whole (5 written under its temporary name, 6 the journal removed, 7 moved
# into place).
JOURNAL_STEPS = range(1, 5)
WHOLE_STEPS = range(5, 8)


def write_modules(repo, count):
    """Python modules that call one another, so that the graph has edges."""
    repo.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        (repo / f"m{i}.py").write_text(f"from m{(i + 1) % count} import f{(i + 1) % count}\n"
                                       f"def f{i}():\n    return f{(i + 1) % count}()\n")


def change_modules(repo, changed):
    """Changes `changed` modules, adds one and removes one."""
    for i in range(changed):
        (repo / f"m{i}.py").write_text(f"def f{i}():\n    return {i}\n")
    (repo / "added.py").write_text("from m0 import f0\ndef added():\n    return f0()\n")
    (repo / "m19.py").unlink()


@hooks
@pytest.mark.parametrize("changed,steps", [(1, JOURNAL_STEPS), (15, WHOLE_STEPS)])
def test_cache_save_killed_at_every_step(tmp_path, changed, steps):
    """A build killed at any step of saving the parse cache (a few changes
    appended to the journal, or many written whole) leaves a cache from which
    the next builds give a full build's graph."""
    for step in steps:
        repo = tmp_path / f"repo-{step}"
        write_modules(repo, 40)
        subprocess.run([sys.executable, "-c", CACHE_BUILD_SCRIPT, str(repo)], env=child_env(), check=True,
                       capture_output=True)
        change_modules(repo, changed)
        run = subprocess.run([sys.executable, "-c", CACHE_BUILD_SCRIPT, str(repo)],
                             env=child_env(TARNWICK_TEST_STOP_CACHE_SAVE_AT=str(step)), capture_output=True)
        assert run.returncode == 86, (step, run.stderr)
        after_crash = graph_text(tarnwick_py.generate(str(repo)))
        again = graph_text(tarnwick_py.generate(str(repo)))
        # The killed build's temporaries are gone with the next save.
        assert [n for n in os.listdir(repo / ".ai" / "tarnwick") if ".tmp." in n] == []
        assert after_crash == again == graph_text(tarnwick_py.generate(str(repo), incremental=False)), step


# Builds a repository (saving its cache and store) in a child process that
# reports a KeyboardInterrupt.
INTERRUPTED_SCRIPT = hearing_ctrl_c(textwrap.dedent(
    """
    import sys, tarnwick_py
    print("ready", flush=True)
    try:
        tarnwick_py.generate(sys.argv[1])
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """
))


def interrupted_child(script, args, env, timeout=120):
    """Runs the script, which prints "ready" first, and sends it Ctrl-C half
    a second after that; the child's output and the seconds it took to end
    after the signal."""
    child = subprocess.Popen([sys.executable, "-c", script, *map(str, args)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "ready\n"
    time.sleep(0.5)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=timeout)
    assert child.returncode == 0, err
    return out, err, time.monotonic() - sent


def interrupted_build(repo):
    """Sends Ctrl-C half a second into the build."""
    return interrupted_child(INTERRUPTED_SCRIPT, [repo], dict(child_env(), VESK_NO_PERSIST="0"))


@hooks
@sends_ctrl_c
def test_ctrl_c_ends_a_build_and_keeps_cache_and_store(tmp_path, monkeypatch):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    (repo / "pkg").mkdir(parents=True)
    for i in range(300):
        (repo / "pkg" / f"m{i}.py").write_text(f"def f{i}():\n    pass\n")
    tarnwick_py.generate(str(repo))
    state = repo / ".ai" / "tarnwick"
    before = {name: (state / name).read_bytes() for name in os.listdir(state)}
    assert "parse_cache.bin" in before and "manifest.json" in before
    # Every file changes (and each takes 20 ms to parse), so a build that ran
    # to its end would rewrite both.
    for i in range(300):
        (repo / "pkg" / f"m{i}.py").write_text(f"# TARNWICK_TEST_SLOW\ndef g{i}():\n    pass\n")
    out, err, _ = interrupted_build(repo)
    assert out == "interrupted\n", err
    assert {name: (state / name).read_bytes() for name in os.listdir(state)} == before


# Builds a repository (saving its cache and store) in a child process that
# says how the call ended.
ENDED_SCRIPT = hearing_ctrl_c(textwrap.dedent(
    """
    import sys, tarnwick_py
    try:
        tarnwick_py.generate(sys.argv[1])
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """
))


@hooks
@sends_ctrl_c
def test_ctrl_c_after_the_store_is_committed_returns_the_build(tmp_path, monkeypatch):
    """Ctrl-C at each step of the store's save (staging its files, the marker,
    the moves): before the marker the call raises KeyboardInterrupt and the
    store is as it was; from the marker on the save is the store's, and the
    call returns. Ctrl-C while the parse cache is saved comes before the store
    and leaves it as it was; the cache may then hold the build's parses, and
    the next build is a full build's graph either way."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    write_modules(repo, 20)
    tarnwick_py.generate(str(repo))
    state = repo / ".ai" / "tarnwick"
    store_names = lambda: sorted(n for n in os.listdir(state) if not n.startswith("parse_cache"))
    old_store = {name: (state / name).read_bytes() for name in store_names()}
    old_state = {name: (state / name).read_bytes() for name in os.listdir(state)}
    old_graph = graph_text(tarnwick_py.load_from_gmap(str(state)))
    (repo / "m3.py").write_text("def f3():\n    return 3\n")
    new_graph = graph_text(tarnwick_py.generate(str(repo), incremental=False))
    assert new_graph != old_graph
    env = dict(child_env(), VESK_NO_PERSIST="0")

    def build_with(variable, step):
        for name in os.listdir(state):
            os.remove(state / name)
        for name, data in old_state.items():
            (state / name).write_bytes(data)
        run = subprocess.run([sys.executable, "-c", ENDED_SCRIPT, str(repo)], capture_output=True, text=True,
                             env=dict(env, **{variable: str(step)}))
        assert run.returncode == 0, run.stderr
        return run.stdout

    outcomes = []
    for step in range(1, 8):
        ended = build_with("TARNWICK_TEST_INTERRUPT_SAVE_AT", step)
        saved = graph_text(tarnwick_py.load_from_gmap(str(state)))
        if ended == "interrupted\n":
            assert {name: (state / name).read_bytes() for name in store_names()} == old_store, step
        else:
            assert ended == "returned\n", step
            assert saved == new_graph, step
        outcomes.append(ended)
    # Interrupted while staging, returned once the marker is written.
    assert outcomes[0] == "interrupted\n" and outcomes[-1] == "returned\n", outcomes
    assert outcomes == sorted(outcomes), outcomes
    # The steps of a journal's save, then of a whole file's: the build takes
    # one of the two.
    interrupted = 0
    for step in (1, 4, 5, 7):
        ended = build_with("TARNWICK_TEST_INTERRUPT_CACHE_SAVE_AT", step)
        if ended == "interrupted\n":
            interrupted += 1
            assert {name: (state / name).read_bytes() for name in store_names()} == old_store, step
        else:
            assert ended == "returned\n", step
        assert graph_text(tarnwick_py.generate(str(repo))) == new_graph, step
    assert interrupted == 2


# A full build of a repository in a child that says how the call ended.
FULL_BUILD_SCRIPT = hearing_ctrl_c(textwrap.dedent(
    """
    import sys, tarnwick_py
    try:
        tarnwick_py.generate(sys.argv[1], incremental=False)
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    except ValueError:
        print("failed", flush=True)
    """
))


@sends_ctrl_c
@hooks
def test_a_full_build_removes_the_cache_only_once_it_completes(tmp_path, monkeypatch):
    """generate(repo, incremental=False) empties the parse cache when the
    call returns its graph. Interrupted at a step of its store save before
    the commit, or failed, it leaves the cache as it was (and the store);
    committed, or run to its end, it removes it. A Ctrl-C while it removes
    the cache, after the commit, is too late to stop anything: the call
    returns (it raised KeyboardInterrupt once the call was done, its graph
    lost to the caller)."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    write_modules(repo, 20)
    tarnwick_py.generate(str(repo))
    state = repo / ".ai" / "tarnwick"
    old_state = {name: (state / name).read_bytes() for name in os.listdir(state)}
    assert "parse_cache.bin" in old_state
    env = dict(child_env(), VESK_NO_PERSIST="0")

    def full_build(**variables):
        for name in os.listdir(state):
            os.remove(state / name)
        for name, data in old_state.items():
            (state / name).write_bytes(data)
        run = subprocess.run([sys.executable, "-c", FULL_BUILD_SCRIPT, str(repo)], capture_output=True, text=True,
                             env=dict(env, **variables))
        assert run.returncode == 0, run.stderr
        return run.stdout.strip()

    (repo / "m3.py").write_text("def f3():\n    return 3\n")
    runs = [(f"Ctrl-C at save step {step}", {"TARNWICK_TEST_INTERRUPT_SAVE_AT": str(step)}) for step in range(1, 9)]
    runs.append(("Ctrl-C while the cache is removed", {"TARNWICK_TEST_INTERRUPT_CACHE_SAVE_AT": "8"}))
    runs.append(("run to its end", {}))
    outcomes = []
    for name, variables in runs:
        ended = full_build(**variables)
        left = {name: (state / name).read_bytes() for name in os.listdir(state)}
        if ended == "interrupted":
            assert left == old_state, name
        else:
            assert ended == "returned", name
            assert "parse_cache.bin" not in left, name
        outcomes.append(ended)
    assert outcomes[0] == "interrupted" and outcomes[-1] == "returned", outcomes
    # A full build that fails (its one file's parse breaks) keeps the cache.
    (repo / "m3.py").write_text("# TARNWICK_TEST_PANIC\n")
    for i in range(20):
        if i != 3:
            (repo / f"m{i}.py").unlink()
    assert full_build() == "failed"
    assert (state / "parse_cache.bin").read_bytes() == old_state["parse_cache.bin"]


# A repository of one C file of repeated unclosed block comments: its lexer
# reads the rest of the text from each one. With the work bound raised far
# past it (a test-hook setting) its parse alone runs for half a minute or
# more.
SLOW_PARSE_ENV = {"TARNWICK_TEST_PARSE_WORK_PER_BYTE": str(1 << 40)}


def write_slow_parse(repo):
    repo.mkdir(parents=True, exist_ok=True)
    (repo / "socket.c").write_text('/* socket "fd" ' * 20000)


# Calls one entry on a repository whose one file parses for long; says how
# the call ended.
ENTRY_SCRIPT = hearing_ctrl_c(textwrap.dedent(
    """
    import sys, tarnwick_py
    entry, repo = sys.argv[1], sys.argv[2]
    calls = {
        "generate": lambda: tarnwick_py.generate(repo),
        "generate_many": lambda: tarnwick_py.generate_many([repo]),
        "parse_file_to_json": lambda: tarnwick_py.parse_file_to_json(
            open(repo + "/socket.c").read(), "socket.c", "c_cpp"),
    }
    print("ready", flush=True)
    try:
        calls[entry]()
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """
))


@hooks
@sends_ctrl_c
@pytest.mark.parametrize("entry", ["generate", "generate_many", "parse_file_to_json"])
def test_ctrl_c_ends_one_long_parse_at_once(tmp_path, monkeypatch, entry):
    """Ctrl-C half a second into one file's parse is heard inside the parse,
    not after it, however long the lexer scans without the parser making
    progress, and the cache and store stay as they were."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "a.py").write_text("def f():\n    pass\n")
    tarnwick_py.generate(str(repo))
    state = repo / ".ai" / "tarnwick"
    before = {name: (state / name).read_bytes() for name in os.listdir(state)}
    write_slow_parse(repo)
    env = dict(child_env(), VESK_NO_PERSIST="0", **SLOW_PARSE_ENV)
    out, err, waited = interrupted_child(ENTRY_SCRIPT, [entry, repo], env, timeout=300)
    assert out == "interrupted\n", err
    # Heard within a few hundredths of a second; the margin is for a loaded
    # machine, far below the parse's own half minute.
    assert waited < 5.0, waited
    assert {name: (state / name).read_bytes() for name in os.listdir(state)} == before


@hooks
@sends_ctrl_c
def test_a_signal_handler_may_parse_while_a_slow_parse_waits(tmp_path):
    """The stop check asked inside a parse runs Python's signal handlers; one
    that parses a file itself gets a parser of its own, and the interrupted
    build still ends with KeyboardInterrupt."""
    repo = tmp_path / "repo"
    write_slow_parse(repo)
    script = textwrap.dedent(
        """
        import json, signal, sys, tarnwick_py
        def parse_then_stop(number, frame):
            parsed = json.loads(tarnwick_py.parse_file_to_json("int g(void) { return 2; }", "b.c", "c_cpp"))
            print(sorted(n["qname"] for n in parsed), flush=True)
            raise KeyboardInterrupt
        signal.signal(signal.SIGINT, parse_then_stop)
        print("ready", flush=True)
        try:
            tarnwick_py.generate(sys.argv[1], incremental=False)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        """
    )
    out, err, _ = interrupted_child(script, [repo], dict(child_env(), **SLOW_PARSE_ENV), timeout=300)
    assert out == "['b', 'b::g']\ninterrupted\n", err


def write_glob_crate(root, modules, items):
    """A crate whose modules all glob-import one prelude: most of its build
    is linking (binding every prelude item in every module)."""
    src = root / "src"
    src.mkdir(parents=True)
    (root / "Cargo.toml").write_text('[package]\nname = "big"\n')
    (src / "lib.rs").write_text("pub mod prelude;\n" + "".join(f"pub mod m{i};\n" for i in range(modules)))
    (src / "prelude.rs").write_text("".join(f"pub fn p{i}() {{}}\n" for i in range(items)))
    for i in range(modules):
        (src / f"m{i}.rs").write_text(f"use crate::prelude::*;\npub fn f{i}() {{ p{i % items}(); }}\n")


@sends_ctrl_c
def test_ctrl_c_is_heard_in_every_phase_of_a_long_link(tmp_path, monkeypatch):
    """Ctrl-C at several points of a build that spends most of its time
    linking (and then resolving, post-linking and saving): each ends with
    KeyboardInterrupt at once, however much was linked, and the store stays
    as it was."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    write_glob_crate(repo, 4000, 2000)
    started = time.monotonic()
    tarnwick_py.generate(str(repo), incremental=False)
    whole = time.monotonic() - started
    state = repo / ".ai" / "tarnwick"
    (repo / "src" / "prelude.rs").write_text((repo / "src" / "prelude.rs").read_text() + "pub fn late() {}\n")
    before = {name: (state / name).read_bytes() for name in os.listdir(state)}
    env = dict(child_env(), VESK_NO_PERSIST="0")
    # A full build: no parse cache is written beside the linking.
    script = INTERRUPTED_SCRIPT.replace("generate(sys.argv[1])", "generate(sys.argv[1], incremental=False)")
    for fraction in (0.3, 0.6, 0.9):
        child = subprocess.Popen([sys.executable, "-c", script, str(repo)], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "ready\n"
        time.sleep(whole * fraction)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
        waited = time.monotonic() - sent
        if out == "interrupted\n":
            assert waited < 1.5, (fraction, waited)
            assert {name: (state / name).read_bytes() for name in os.listdir(state)} == before
        else:
            assert out == "", err  # ended before the signal came
