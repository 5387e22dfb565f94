"""The store beside other processes: a save that waits for another hears
Ctrl-C, the lock file of a killed save stays until a save writes, a load
beside a running save neither breaks it nor fails, a save that changes
nothing needs no lock, and a store that cannot be held in memory is
MemoryError, not a damaged store. The other processes are
children; the bounds on time are generous."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import tarnwick_py as tw
from ctrl_c import hearing_ctrl_c, sends_ctrl_c


def child_env(**extra):
    return dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path), **extra)


def write_repo(root, functions):
    root.mkdir(parents=True, exist_ok=True)
    (root / "m.py").write_text("".join(f"def {name}():\n    pass\n" for name in functions))
    (root / "main.go").write_text("package main\n" + "".join(f"func {n}() {{}}\n" for n in functions))
    return root


def store_files(store):
    return {name: (store / name).read_bytes() for name in sorted(os.listdir(store))}


# ---- a save waiting for another save ----

# Holds the store's save lock until its standard input closes.
HOLDER = textwrap.dedent(
    """
    import fcntl, os, sys
    fd = os.open(os.path.join(sys.argv[1], "save.lock"), os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(fd, fcntl.LOCK_EX)
    print("held", flush=True)
    sys.stdin.read()
    """
)

# Builds a graph, then saves it into the store (or builds it with its
# automatic save into the repository's store); says how the save ended.
SAVER = hearing_ctrl_c(textwrap.dedent(
    """
    import sys, tarnwick_py
    call, store, repo = sys.argv[1:]
    graph = tarnwick_py.generate(repo, incremental=False) if call == "save_to" else None
    print("ready", flush=True)
    try:
        if call == "save_to":
            graph.save_to(store)
        else:
            tarnwick_py.generate(repo)
        print("saved", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """
))


@sends_ctrl_c
@pytest.mark.parametrize("holder_state, call", [("none", "save_to"), ("running", "save_to"),
                                                ("stopped", "save_to"), ("running", "generate")])
def test_a_save_waiting_for_the_lock_hears_ctrl_c(tmp_path, holder_state, call):
    """With no holder the save runs; with a holder, running or stopped by
    SIGSTOP, Ctrl-C ends the waiting save (of save_to, or the one after
    generate) at once: nothing written, the holder's lock file left in place
    and still held."""
    repo = write_repo(tmp_path / "repo", ["a", "b"])
    store = tmp_path / "store" if call == "save_to" else repo / ".ai" / "tarnwick"
    old = write_repo(tmp_path / "old", ["old"])
    tw.generate(str(old), incremental=False).save_to(str(store))
    before = store_files(store)
    holder = None
    if holder_state != "none":
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(store)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline() == "held\n"
        if holder_state == "stopped":
            holder.send_signal(signal.SIGSTOP)
    try:
        saver = subprocess.Popen([sys.executable, "-c", SAVER, call, str(store), str(repo)],
                                 env=dict(child_env(), VESK_NO_PERSIST="0"),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert saver.stdout.readline() == "ready\n"
        if holder is None:
            assert saver.stdout.readline() == "saved\n"
            saver.wait(timeout=60)
            assert tw.load_from_gmap(str(store)).nodes_json() == tw.generate(str(repo), incremental=False).nodes_json()
            return
        time.sleep(0.5)
        sent = time.monotonic()
        saver.send_signal(signal.SIGINT)
        out, err = saver.communicate(timeout=60)
        waited = time.monotonic() - sent
        assert out == "interrupted\n", err
        assert waited < 5, waited
        after = store_files(store)
        assert after.pop("save.lock") == b""
        after.pop("parse_cache.bin", None)
        assert after == before
        # The holder still holds it.
        probe = os.open(store / "save.lock", os.O_RDWR)
        try:
            import fcntl
            with pytest.raises(BlockingIOError):
                fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(probe)
    finally:
        if holder is not None:
            holder.send_signal(signal.SIGCONT)
            holder.stdin.close()
            holder.wait(timeout=60)



def test_a_lock_file_a_killed_save_left_stays_until_a_save_writes(tmp_path):
    """The lock goes with the killed process, its empty file stays: a load
    and a save of the same graph find the store whole and write nothing,
    and the next save that writes takes the lock and removes the file."""
    store = tmp_path / "store"
    graph = tw.generate(str(write_repo(tmp_path / "repo", ["a"])), incremental=False)
    graph.save_to(str(store))
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(store)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\n"
    holder.kill()
    holder.wait(timeout=60)
    tw.load_from_gmap(str(store))
    graph.save_to(str(store))
    assert (store / "save.lock").read_bytes() == b""
    tw.generate(str(write_repo(tmp_path / "changed", ["a", "b"])), incremental=False).save_to(str(store))
    assert not (store / "save.lock").exists()


# ---- loads beside saves ----

# Saves two graphs into the store alternately, or loads it, in a loop for a
# given time; prints how many rounds ran and the failures.
SAVE_OR_LOAD_LOOP = textwrap.dedent(
    """
    import sys, time, tarnwick_py
    role, store, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    graphs = [tarnwick_py.load_from_gmap(path) for path in sys.argv[4:]]
    texts = {graph.nodes_json() for graph in graphs}
    print("ready", flush=True)
    sys.stdin.readline()
    rounds, failures = 0, []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if role == "save":
                graphs[rounds % 2].save_to(store)
            elif tarnwick_py.load_from_gmap(store).nodes_json() not in texts:
                failures.append("a graph that is neither")
        except Exception as failure:
            failures.append(f"{type(failure).__name__}: {failure}")
        rounds += 1
    print(rounds, failures, flush=True)
    """
)


@pytest.mark.parametrize("roles", [("load",), ("save", "load"), ("save", "save", "load", "load")])
def test_loads_beside_saves_neither_fail(tmp_path, roles):
    """A loader alone, and loaders beside savers for two seconds: every save
    and every load succeeds, and each load is one of the two graphs whole."""
    sources = []
    for name, functions in (("one", ["a", "b", "c"]), ("two", ["d"])):
        source = tmp_path / f"source-{name}"
        tw.generate(str(write_repo(tmp_path / name, functions)), incremental=False).save_to(str(source))
        sources.append(str(source))
    store = tmp_path / "store"
    tw.load_from_gmap(sources[0]).save_to(str(store))
    children = [subprocess.Popen([sys.executable, "-c", SAVE_OR_LOAD_LOOP, role, str(store), "2"] + sources,
                                 env=child_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                for role in roles]
    for child in children:
        assert child.stdout.readline() == "ready\n"
    for child in children:
        child.stdin.write("go\n")
        child.stdin.flush()
    for role, child in zip(roles, children):
        rounds, failures = child.stdout.readline().split(" ", 1)
        assert int(rounds) > 0 and failures.strip() == "[]", (role, failures)
        child.wait(timeout=60)
    assert not [name for name in os.listdir(store) if name in ("save.lock", "save-complete")]


def test_a_load_finishes_an_interrupted_save_only_under_the_lock(tmp_path):
    """A marker left by a killed save: while another process holds the save
    lock, a load moves nothing (and waits); once the lock is free it
    finishes the save."""
    store = tmp_path / "store"
    graph = tw.generate(str(write_repo(tmp_path / "repo", ["a"])), incremental=False)
    graph.save_to(str(store))
    (store / "manifest.json.new").write_bytes((store / "manifest.json").read_bytes())
    (store / "save-complete").write_text("manifest.json\n")
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(store)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\n"
    loader = subprocess.Popen([sys.executable, "-c", "import sys, tarnwick_py\n"
                               "print(tarnwick_py.load_from_gmap(sys.argv[1]).node_count(), flush=True)",
                               str(store)], env=child_env(), stdout=subprocess.PIPE, text=True)
    time.sleep(1)
    assert loader.poll() is None
    assert (store / "save-complete").exists() and (store / "manifest.json.new").exists()
    holder.stdin.close()
    holder.wait(timeout=60)
    out, _ = loader.communicate(timeout=60)
    assert int(out) == graph.node_count()
    assert sorted(os.listdir(store)) == sorted(n for n in os.listdir(store) if not n.endswith(".new")
                                               and n not in ("save-complete", "save.lock"))


# ---- a save that changes nothing ----

@pytest.mark.parametrize("changed", [False, True])
def test_a_save_that_changes_nothing_takes_no_lock(tmp_path, monkeypatch, capfd, changed):
    """A directory where the lock file would go makes every locked save
    fail; a save of the graph the store already holds takes no lock, writes
    nothing (it only dates the manifest to the build) and warns of nothing,
    while one of another graph fails."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = write_repo(tmp_path / "repo", ["a", "b"])
    tw.generate(str(repo))
    store = repo / ".ai" / "tarnwick"
    (store / "save.lock").mkdir()
    before = {name: os.stat(store / name).st_mtime_ns for name in os.listdir(store)}
    contents = {name: (store / name).read_bytes() for name in os.listdir(store) if (store / name).is_file()}
    capfd.readouterr()
    if changed:
        write_repo(repo, ["a", "b", "c"])
    tw.generate(str(repo))
    err = capfd.readouterr().err
    assert ("failed to persist" in err) is changed, err
    if not changed:
        after = {name: os.stat(store / name).st_mtime_ns for name in os.listdir(store)}
        assert after.pop("manifest.json") >= before.pop("manifest.json")
        assert after == before
        assert {name: (store / name).read_bytes() for name in contents} == contents
        tw.load_from_gmap(str(store)).save_to(str(store))


# ---- memory ----

LIMITED_LOAD = textwrap.dedent(
    """
    import resource, sys, tarnwick_py
    with open("/proc/self/status") as status:
        in_use = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) << 10
    room = int(sys.argv[2])
    resource.setrlimit(resource.RLIMIT_AS, (in_use + room, in_use + room))
    try:
        print("nodes", tarnwick_py.load_from_gmap(sys.argv[1]).node_count())
    except MemoryError as failure:
        print("MemoryError", failure)
    except ValueError as failure:
        print("ValueError", failure)
    """
)


def limited_load(store, room):
    done = subprocess.run([sys.executable, "-c", LIMITED_LOAD, str(store), str(room)], env=child_env(),
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_a_store_too_large_for_the_memory_is_memory_error(tmp_path):
    """Loading under a memory limit: at every limit too small the load raises
    MemoryError naming what could not be held, never ValueError; with room
    the store loads; a damaged shard beside it is still ValueError."""
    repo = tmp_path / "repo"
    repo.mkdir()
    for i in range(40):
        (repo / f"m{i}.py").write_text("".join(f"def f{i}_{j}(x):\n    return g(x) + {j}\n" for j in range(400)))
    store = tmp_path / "store"
    graph = tw.generate(str(repo), incremental=False)
    graph.save_to(str(store))
    shard_bytes = max(os.path.getsize(store / name) for name in os.listdir(store))
    outcomes = [limited_load(store, room) for room in (shard_bytes // 4, shard_bytes, 2 * shard_bytes,
                                                       4 * shard_bytes)]
    for outcome in outcomes:
        if not outcome.startswith("nodes"):
            assert outcome.startswith("MemoryError out of memory: "), outcome
    assert outcomes[0].startswith("MemoryError")
    assert limited_load(store, 2 << 30) == f"nodes {graph.node_count()}"
    shard = next(store / name for name in os.listdir(store) if name.endswith(".gmap"))
    damaged = bytearray(shard.read_bytes())
    damaged[len(damaged) // 2] ^= 0xFF
    shard.write_bytes(bytes(damaged))
    assert limited_load(store, 2 << 30).startswith("ValueError load_from_gmap(")


def test_a_current_store_on_a_read_only_file_system_builds_without_warning(tmp_path, monkeypatch, capfd):
    """A read-only checkout whose store is current: the build saves nothing
    and says nothing of it."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    mnt = tmp_path / "mnt"
    mnt.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tarnwick-test", str(mnt)],
                      capture_output=True).returncode != 0:
        pytest.skip("mounting a file system needs more privileges than this test has")
    try:
        repo = write_repo(mnt / "repo", ["a", "b"])
        tw.generate(str(repo))
        subprocess.run(["mount", "-o", "remount,ro", str(mnt)], check=True)
        capfd.readouterr()
        tw.generate(str(repo))
        assert "warning" not in capfd.readouterr().err
    finally:
        subprocess.run(["umount", str(mnt)], check=False)
