"""A build reads the tree it was given and nothing else: a file swapped for a
link while the walk runs is never read through it, a repository path that is
a link retargeted between builds never leaves one tree's store holding the
other tree's graph, and the documentation snapshot is never read through a
link. The races run for two seconds each, their timing drawn from a fixed
seed."""

import ctypes
import json
import multiprocessing
import os
import random
import time

import pytest

import tarnwick_py
from repo_files import write_files

RACE_SECONDS = 2.0
AT_FDCWD = -100
RENAME_EXCHANGE = 2


def qnames(graph):
    return {n["qname"] for n in json.loads(graph.nodes_json())}


def exchange_function():
    """renameat2(RENAME_EXCHANGE): two names trade places in one step."""
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "renameat2"):
        pytest.skip("the C library has no renameat2")
    return libc.renameat2


def run_beside(work, seed):
    """Runs work(rng) over and over in a process of its own (a build holds
    the interpreter lock throughout) until the returned stop is called."""
    stop = multiprocessing.get_context("fork").Event()

    def loop():
        rng = random.Random(seed)
        while not stop.is_set():
            work(rng)

    process = multiprocessing.get_context("fork").Process(target=loop)
    process.start()

    def finish():
        stop.set()
        process.join()

    return finish


def build_for(seconds, build):
    """Calls build() until the time is up; the results, in order."""
    results = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        results.append(build())
    return results


def test_a_file_swapped_for_a_link_is_never_read_through_it(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    renameat2 = exchange_function()
    repo = tmp_path / "repo"
    write_files(tmp_path, {"outside.py": "def OUTSIDE_SECRET():\n    pass\n",
                           "repo/a.py": "def benign():\n    pass\n",
                           "repo/b.py": "def kept():\n    pass\n"})
    # Not a source by its name: only a.py is read, whichever file it is.
    os.symlink(tmp_path / "outside.py", repo / "swap")
    a, swap = bytes(repo / "a.py"), bytes(repo / "swap")

    def exchange(rng):
        renameat2(AT_FDCWD, a, AT_FDCWD, swap, RENAME_EXCHANGE)
        if rng.random() < 0.1:
            time.sleep(0.0001)

    finish = run_beside(exchange, seed=53)
    try:
        graphs = build_for(RACE_SECONDS, lambda: qnames(tarnwick_py.generate(str(repo), incremental=False)))
    finally:
        finish()
    assert [g for g in graphs if "OUTSIDE_SECRET" in str(g)] == []
    # The race ran: a.py was read as itself and left out as a link.
    assert any("a::benign" in g for g in graphs)
    assert any("a::benign" not in g for g in graphs)
    assert all("b::kept" in g for g in graphs)


def test_a_repository_link_retargeted_between_builds_keeps_each_tree_to_its_store(tmp_path, monkeypatch):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    trees = {name: tmp_path / name for name in ("t1", "t2")}
    for name, tree in trees.items():
        # The same file names in both trees, different definitions.
        write_files(tree, {f"pkg/m{i}.py": f"def {name}_f{i}():\n    pass\n" for i in range(30)})
        write_files(tree, {"README.md": f"# {name} guide\n\ntext\n"})
    link = tmp_path / "L"
    os.symlink(trees["t1"], link)

    def retarget(rng):
        for name in ("t2", "t1"):
            staged = tmp_path / "L.new"
            os.symlink(trees[name], staged)
            os.replace(staged, link)
            time.sleep(rng.choice([0, 0.0005, 0.002]))

    def stores():
        """Each tree's stored qnames, by tree."""
        found = {}
        for name, tree in trees.items():
            store = tree / ".ai" / "tarnwick"
            if (store / "manifest.json").exists():
                found[name] = qnames(tarnwick_py.load_from_gmap(str(store)))
        return found

    def build_and_look():
        tarnwick_py.generate(str(link), incremental=True)
        return stores()

    finish = run_beside(retarget, seed=53)
    try:
        looks = build_for(RACE_SECONDS, build_and_look)
    finally:
        finish()
    mixed = [(name, q) for found in looks for name, stored in found.items() for q in stored
             if ("t2" if name == "t1" else "t1") + "_" in q]
    assert mixed == []
    # Both trees were built through the link, each into its own store.
    last = looks[-1]
    for name, tree in trees.items():
        assert any(q.endswith(f"::{name}_f0") for q in last[name]), name
        assert not tarnwick_py.is_stale(str(tree / ".ai" / "tarnwick"), str(tree))


@pytest.mark.parametrize("link,target,kept", [
    (".vesk/docs-snapshot/manifest.jsonl", "outside/manifest.jsonl", False),
    (".vesk", "outside/.vesk", False),
    ("elsewhere", "outside/.vesk", True),  # the snapshot in place, a link beside it
])
def test_the_documentation_snapshot_is_never_read_through_a_link(tmp_path, monkeypatch, link, target, kept):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    record = json.dumps(["Secret/Page.md", "# Secret\npage", ["Wiki", None, "SECRET_SPACE", None]]) + "\n"
    write_files(tmp_path, {"outside/manifest.jsonl": record, "outside/.vesk/docs-snapshot/manifest.jsonl": record})
    repo = tmp_path / "repo"
    write_files(repo, {"a.py": "def f():\n    pass\n"})
    if kept:
        write_files(repo, {".vesk/docs-snapshot/manifest.jsonl": record})
    (repo / link).parent.mkdir(parents=True, exist_ok=True)
    os.symlink(tmp_path / target, repo / link)
    graph = tarnwick_py.generate(str(repo), incremental=False)
    assert ("docspace::wiki::SECRET_SPACE" in graph.nodes_json()) == kept
