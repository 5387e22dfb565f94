"""Running short of descriptors or memory is the build failing, not a
repository with fewer files: generate raises OSError or MemoryError naming
what ran short, and neither the parse cache nor the store is replaced. With
room enough the same build is whole. (A file that alone is too large for
the memory stays one failure: see test_hostile_input.)"""

import os
import subprocess
import sys
import textwrap

import pytest

import tarnwick_py

# The limit is set from what the child holds once the module is imported:
# descriptors from the lowest free one, memory from the address space in use.
LIMITED_BUILD = """
    import errno, os, resource, sys, tarnwick_py
    repo, kind, room, incremental = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
    if kind == "descriptors":
        lowest_free = os.dup(0)
        os.close(lowest_free)
        resource.setrlimit(resource.RLIMIT_NOFILE, (lowest_free + room, lowest_free + room))
    else:
        with open("/proc/self/status") as status:
            in_use = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) << 10
        resource.setrlimit(resource.RLIMIT_AS, (in_use + room, in_use + room))
    try:
        graph = tarnwick_py.generate(repo, incremental=incremental)
        print("nodes", graph.node_count())
    except OSError as failure:
        print("OSError", errno.errorcode[failure.errno], failure.strerror.split(":")[0])
    except MemoryError as failure:
        print("MemoryError", str(failure).split(":")[0])
"""

DEPTH = 40


def make_deep_tree(root):
    """40 nested folders with one function each: the walk holds a descriptor
    per folder on its way down."""
    path = root
    for level in range(DEPTH):
        path = path / f"d{level}"
        path.mkdir(parents=True)
        (path / f"m{level}.py").write_text(f"def f{level}():\n    pass\n")
    return path


def kept_files(repo):
    """The parse cache and the store, byte for byte."""
    store = repo / ".ai" / "tarnwick"
    return {name: (store / name).read_bytes() for name in sorted(os.listdir(store))}


def limited_build(repo, kind, room, incremental):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    env.pop("VESK_NO_PERSIST", None)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(LIMITED_BUILD), str(repo), kind, str(room),
                           "1" if incremental else "0"], env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("kind,short_room,room,expected", [
    ("descriptors", 12, 200, "OSError EMFILE out of file descriptors"),
    ("memory", 32 << 20, 2 << 30, "MemoryError out of memory"),
])
@pytest.mark.parametrize("incremental", [True, False])
def test_a_build_that_runs_short_raises_and_keeps_the_cache_and_the_store(tmp_path, monkeypatch, kind,
                                                                          short_room, room, expected, incremental):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    bottom = make_deep_tree(tmp_path)
    tarnwick_py.generate(str(tmp_path))
    # A build that succeeded now would replace both the cache and the store.
    (bottom / "late.py").write_text("def late():\n    pass\n")
    before = kept_files(tmp_path)
    assert "parse_cache.bin" in before and "manifest.json" in before
    assert limited_build(tmp_path, kind, short_room, incremental) == expected + "\n"
    assert kept_files(tmp_path) == before
    # With room enough the same build is whole, and saved.
    assert limited_build(tmp_path, kind, room, incremental) == f"nodes {2 * DEPTH + 2}\n"
    assert kept_files(tmp_path)["manifest.json"] != before["manifest.json"]
