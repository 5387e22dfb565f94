"""A full build whose store save fails: the store loads as the old graph or
the new one (never as a mix of the two), the parse cache is removed only
after a save that completed, and running out of descriptors raises OSError
and replaces neither. The builds run in a child process."""

import os
import subprocess
import sys
import textwrap

import pytest

import tarnwick_py
from file_flags import set_immutable

hooks = pytest.mark.skipif(
    not hasattr(tarnwick_py, "_raise_internal"),
    reason="needs the test-hook build (scripts/test_with_hooks.sh)",
)

# A build (a full one unless told) in a child, with the descriptors it may
# open limited when a room is given (counted from the lowest free one once
# the module is imported); says how the call ended.
BUILD = textwrap.dedent(
    """
    import errno, os, resource, sys, tarnwick_py
    repo, room, incremental = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
    if room:
        lowest_free = os.dup(0)
        os.close(lowest_free)
        resource.setrlimit(resource.RLIMIT_NOFILE, (lowest_free + room, lowest_free + room))
    try:
        tarnwick_py.generate(repo, incremental=incremental)
        print("returned")
    except OSError as failure:
        print("OSError", errno.errorcode[failure.errno], failure.strerror.split(":")[0])
    """
)

def write_modules(repo, count, body="pass"):
    repo.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        (repo / f"m{i}.py").write_text(f"def f{i}():\n    {body}\n")


class Repository:
    """A repository built once with its cache and store, then changed: a
    full build now would replace both. `restore` puts the state of the first
    build back before each run."""

    def __init__(self, root, monkeypatch):
        self.repo = root / "repo"
        write_modules(self.repo, 50)
        self.state = self.repo / ".ai" / "tarnwick"
        self.old_graph = tarnwick_py.generate(str(self.repo)).nodes_json()
        self.old_state = self.files()
        assert "parse_cache.bin" in self.old_state
        (self.repo / "m3.py").write_text("def f3():\n    return 3\n\ndef g3():\n    pass\n")
        with monkeypatch.context() as unsaved:
            unsaved.setenv("VESK_NO_PERSIST", "1")
            self.new_graph = tarnwick_py.generate(str(self.repo), incremental=False).nodes_json()
        assert self.new_graph != self.old_graph
        self.restore()

    def restore(self):
        for name in os.listdir(self.state):
            os.remove(self.state / name)
        for name, data in self.old_state.items():
            (self.state / name).write_bytes(data)

    def build(self, room=0, incremental=False, **variables):
        """(how the call ended, its warnings)."""
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), **variables)
        done = subprocess.run([sys.executable, "-c", BUILD, str(self.repo), str(room), "1" if incremental else "0"],
                              env=env, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        warnings = [line for line in done.stderr.splitlines() if "failed to persist" in line]
        return done.stdout.strip(), warnings

    def stored_graph(self):
        """"old" or "new": the graph the store loads as (anything else, a
        mix of the two included, fails)."""
        loaded = tarnwick_py.load_from_gmap(str(self.state)).nodes_json()
        return {self.old_graph: "old", self.new_graph: "new"}[loaded]

    def files(self):
        return {name: (self.state / name).read_bytes() for name in os.listdir(self.state)}

    def cache(self):
        path = self.state / "parse_cache.bin"
        return path.read_bytes() if path.exists() else None


@pytest.fixture
def repository(tmp_path, monkeypatch):
    return Repository(tmp_path, monkeypatch)


def test_a_manifest_that_cannot_be_replaced_leaves_the_old_graph_and_the_cache(repository):
    """The manifest made immutable (EPERM): the save fails once it has moved
    the new shards, the build returns its graph with a warning, the store
    loads as the old graph (it raised a content hash mismatch: the old
    manifest over the new shards) and the cache stays; once the manifest can
    be replaced, the store loads as the new graph. Its neighbour, the same
    build with nothing refused, saves and removes the cache."""
    manifest = repository.state / "manifest.json"
    if not set_immutable(manifest, True):
        pytest.skip("cannot make a file immutable here")
    try:
        ended, warnings = repository.build()
        held = repository.stored_graph()
        again = tarnwick_py.load_from_gmap(str(repository.state)).nodes_json()
    finally:
        set_immutable(manifest, False)
    assert ended == "returned"
    assert warnings == [f"[tarnwick-py] warning: failed to persist gmap to {repository.state}: io: {manifest}: "
                        f"{os.strerror(1)}"]
    assert held == "old" and again == repository.old_graph
    assert repository.cache() == repository.old_state["parse_cache.bin"]
    # The save left is finished by the next load, the manifest now movable.
    assert repository.stored_graph() == "new"
    assert sorted(n for n in os.listdir(repository.state) if not n.startswith("parse_cache")) == sorted(
        n for n in repository.old_state if not n.startswith("parse_cache"))

    repository.restore()
    assert repository.build() == ("returned", [])
    assert repository.stored_graph() == "new"
    assert repository.cache() is None


@pytest.mark.parametrize("incremental", [False, True], ids=["full", "incremental"])
def test_running_out_of_descriptors_raises_and_replaces_neither(repository, incremental):
    """With fewer and fewer descriptors a build either completes (its store
    saved; a full build's cache removed, an incremental build's saved) or
    raises OSError EMFILE naming what ran short and leaves the cache and the
    store as they were, whether the walk or the save of the store or the
    cache ran short. A save that ran short returned the graph after a
    warning, the store not saved, and a full build removed the cache."""
    outcomes = set()
    for room in range(12, 0, -1):
        repository.restore()
        ended, warnings = repository.build(room=room, incremental=incremental)
        assert warnings == [], room
        if ended == "returned":
            assert repository.stored_graph() == "new", room
            assert (repository.cache() is None) is not incremental, room
        else:
            assert ended == "OSError EMFILE out of file descriptors", room
            # An incremental build that ran short saving its store has saved
            # its cache by then.
            def kept(files):
                return {name: data for name, data in files.items()
                        if not (incremental and name.startswith("parse_cache"))}
            assert kept(repository.files()) == kept(repository.old_state), room
        outcomes.add(ended)
    assert outcomes == {"returned", "OSError EMFILE out of file descriptors"}


@hooks
def test_a_save_refused_at_each_step_keeps_the_cache_and_loads_old_or_new(repository):
    """The save made to fail after each of its steps in turn (a file
    written, the marker, an old shard kept aside, a file moved into place,
    the kept shards removed, the marker removed, each with its flush), as
    the system refusing its next step would: the build returns its graph
    with a warning, the cache stays as it was, and the store loads as the
    old graph or the new one. Past its last step the save completes and the
    cache goes."""
    outcomes = []
    for step in range(1, 30):
        repository.restore()
        ended, warnings = repository.build(TARNWICK_TEST_FAIL_SAVE_AT=str(step))
        assert ended == "returned", step
        stored = repository.stored_graph()
        if not warnings:
            assert stored == "new" and repository.cache() is None, step
            break
        assert repository.cache() == repository.old_state["parse_cache.bin"], step
        outcomes.append(stored)
    # Refused before its marker the store is the old graph; after it the
    # load finishes the save.
    assert len(outcomes) >= 6, outcomes
    assert outcomes[0] == "old" and outcomes[-1] == "new", outcomes
    assert outcomes == sorted(outcomes, key=["old", "new"].index), outcomes
