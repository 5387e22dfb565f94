"""The graph store as Python sees it: load_from_gmap, default_gmap_dir,
is_stale, PyGraph.save_to / save_to_default and the save after generate."""

import errno
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import tarnwick_py as tw
from file_flags import set_immutable
from unprivileged import run_unprivileged

EM = "\u2014"


# ---- hand-made stores ----

def root_record(repo, targets, counts, root_at):
    fields = [16, 24, 32, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 136, 144]
    headers = [struct.pack("<iI", t - (root_at + f), c) for t, f, c in zip(targets, fields, counts)]
    return (b"GMAP" + struct.pack("<I", 1) + b"code" + b"\xff" * 4 + b"".join(headers[:3])
            + struct.pack("<Q", repo) + b"".join(headers[3:]))


def cross_shard_bytes(repo_hash):
    """The cross shard holding one edge 1 -> 2 CALLS Strong (176 bytes)."""
    edge = struct.pack("<QQIB3x", 1, 2, 4, 0)
    targets = [0] * 5 + [24] * 11
    counts = [0] * 16
    counts[4] = 1
    return edge + root_record(repo_hash, targets, counts, 24)


def empty_shard_bytes(repo=5):
    return root_record(repo, [0] * 16, [0] * 16, 0)


def write_manifest(store, shards, cross=None, schema=1):
    manifest = {"schema_version": schema, "engine_version": tw.version(), "shards": shards}
    if cross is not None:
        manifest["cross"] = cross
    (store / "manifest.json").write_text(json.dumps(manifest, indent=2))


def load_error(store):
    with pytest.raises(ValueError) as info:
        tw.load_from_gmap(str(store))
    return str(info.value)


def learn_hash(store, name, path, data):
    """The store's hash of `data`, read from the mismatch message."""
    (store / path).write_bytes(data)
    write_manifest(store, [{"name": name, "path": path, "content_hash": "?"}])
    message = load_error(store)
    return re.search(r"file is ([0-9a-f]{16})$", message).group(1)


def single_shard_store(store, data, name="repo-5", path="repo-5.gmap"):
    digest = learn_hash(store, name, path, data)
    write_manifest(store, [{"name": name, "path": path, "content_hash": digest}])
    return digest


def test_default_gmap_dir():
    assert tw.default_gmap_dir("r") == "r/.ai/tarnwick"
    assert tw.default_gmap_dir("r/") == "r/.ai/tarnwick"
    assert tw.default_gmap_dir(repo_path="/srv/app") == "/srv/app/.ai/tarnwick"


def test_every_load_error_text(tmp_path):
    store = tmp_path / "store"
    store.mkdir()
    prefix = f"load_from_gmap({store}): "

    assert load_error(store) == prefix + f"io: {store / 'manifest.json'}: No such file or directory"

    (store / "manifest.json").write_text("[1, ")
    assert load_error(store).startswith(prefix + "manifest json: EOF while parsing")

    write_manifest(store, [], schema=2)
    assert load_error(store) == prefix + "unsupported manifest schema version 2 (this build supports 1)"

    write_manifest(store, [{"name": "repo-9", "path": "repo-9.gmap", "content_hash": "0" * 16}])
    assert load_error(store) == prefix + "manifest references shard repo-9 but the file is missing"

    digest = single_shard_store(store, empty_shard_bytes())
    (store / "repo-5.gmap").write_bytes(b"\x00" + empty_shard_bytes()[1:])
    message = load_error(store)
    assert message.startswith(prefix + f"content hash mismatch on shard repo-5 {EM} manifest says {digest}, file is ")

    bad_magic = bytearray(empty_shard_bytes())
    bad_magic[3] = 0x51
    single_shard_store(store, bytes(bad_magic))
    assert load_error(store) == prefix + f"bad magic bytes {EM} expected [71, 77, 65, 80], got [71, 77, 65, 81]"

    bad_version = bytearray(empty_shard_bytes())
    bad_version[4] = 2
    single_shard_store(store, bytes(bad_version))
    assert load_error(store) == prefix + "unsupported format version 2 (this build supports 1)"

    single_shard_store(store, empty_shard_bytes()[:151])
    assert load_error(store).startswith(prefix + "gmap archive check: failed without error information")

    write_manifest(store, [{"name": "x", "path": "../outside.gmap", "content_hash": "0" * 16}])
    assert load_error(store) == prefix + "manifest json: shard path `../outside.gmap` is not a plain file name"

    (store / "sub.gmap").mkdir()
    write_manifest(store, [{"name": "x", "path": "sub.gmap", "content_hash": "0" * 16}])
    assert load_error(store) == prefix + f"io: {store / 'sub.gmap'}: Is a directory"


def test_dir_is_reported_exactly_as_passed(tmp_path):
    with pytest.raises(ValueError, match=re.escape(f"load_from_gmap({tmp_path}/./nowhere/): io: ")):
        tw.load_from_gmap(f"{tmp_path}/./nowhere/")


def test_save_to_writes_the_same_bytes_it_loaded(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    # The cross shard alone: its repo field is the store's hash of "cross_stack".
    probe = learn_hash(source, "cross_stack", "probe", b"cross_stack")
    data = cross_shard_bytes(int(probe, 16))
    digest = learn_hash(source, "cross_stack", "cross_stack.gmap", data)
    write_manifest(source, [], cross={"name": "cross_stack", "path": "cross_stack.gmap", "content_hash": digest})
    graph = tw.load_from_gmap(str(source))

    target = tmp_path / "a" / "b"
    assert graph.save_to(str(target)) is None
    assert (target / "cross_stack.gmap").read_bytes() == data
    manifest = json.loads((target / "manifest.json").read_text())
    assert manifest["cross"] == {"name": "cross_stack", "path": "cross_stack.gmap", "content_hash": digest}
    assert manifest["shards"] == []
    assert not (target / "manifest.json").read_text().endswith("\n")
    again = tw.load_from_gmap(str(target))
    again.save_to(dir=str(tmp_path / "c"))
    assert (tmp_path / "c" / "cross_stack.gmap").read_bytes() == data


def test_save_errors_name_the_directory(tmp_path):
    store = tmp_path / "store"
    store.mkdir()
    write_manifest(store, [])
    graph = tw.load_from_gmap(str(store))
    blocker = tmp_path / "file"
    blocker.write_text("x")
    with pytest.raises(ValueError, match=re.escape(f"save_to({blocker}): io: ")):
        graph.save_to(str(blocker))
    # The repository must exist as a directory: a file, a missing path or a
    # path under a missing one is refused and nothing is created.
    missing = tmp_path / "missing" / "repo"
    for not_a_repo in (blocker, missing, tmp_path / "missing"):
        with pytest.raises(ValueError, match=re.escape(
                f"save_to_default({not_a_repo}/.ai/tarnwick): io: not a directory: {not_a_repo}")):
            graph.save_to_default(str(not_a_repo))
    assert not (tmp_path / "missing").exists()
    assert blocker.read_text() == "x"
    (tmp_path / "repo").mkdir()
    graph.save_to_default(str(tmp_path / "repo"))
    assert (tmp_path / "repo" / ".ai" / "tarnwick" / "manifest.json").is_file()


def test_verbose_save_line(tmp_path, capfd, monkeypatch):
    store = tmp_path / "store"
    store.mkdir()
    single_shard_store(store, empty_shard_bytes(5))
    graph = tw.load_from_gmap(str(store))
    out = tmp_path / "out"
    monkeypatch.setenv("VESK_STORE_VERBOSE", "1")
    graph.save_to(str(out))
    graph.save_to(str(out))
    (out / "repo-5.gmap").unlink()
    graph.save_to(str(out))
    monkeypatch.setenv("VESK_STORE_VERBOSE", "true")
    graph.save_to(str(out))
    assert capfd.readouterr().err.splitlines() == [
        "[store] write_sharded: 0 shards skipped (unchanged), 1 written, manifest rewritten",
        "[store] write_sharded: 1 shards skipped (unchanged), 0 written, manifest unchanged",
        "[store] write_sharded: 0 shards skipped (unchanged), 1 written, manifest unchanged",
    ]


def test_is_stale_follows_file_times(tmp_path):
    repo = tmp_path / "repo"
    (repo / "src").mkdir(parents=True)
    (repo / "node_modules").mkdir()
    source = repo / "src" / "main.py"
    source.write_text("x = 1\n")
    store = repo / ".ai" / "tarnwick"
    assert tw.is_stale(str(store), str(repo)) is True

    store.mkdir(parents=True)
    write_manifest(store, [])
    manifest_time = 1_700_000_000
    os.utime(store / "manifest.json", (manifest_time, manifest_time))
    for path in (source, repo / "src", repo / ".ai", repo):  # laid out before the save
        os.utime(path, (manifest_time - 60, manifest_time - 60))
    assert tw.is_stale(str(store), str(repo)) is False
    assert tw.is_stale(gmap_dir=str(store), repo_path=str(repo)) is False

    dependency = repo / "node_modules" / "dep.js"
    dependency.write_text("")
    os.utime(dependency, (manifest_time + 60, manifest_time + 60))
    assert tw.is_stale(str(store), str(repo)) is False

    os.utime(source, (manifest_time + 1, manifest_time + 1))
    assert tw.is_stale(str(store), str(repo)) is True

    manifest = json.loads((store / "manifest.json").read_text())
    manifest["engine_version"] = "0.4.18"
    (store / "manifest.json").write_text(json.dumps(manifest))
    os.utime(store / "manifest.json", (manifest_time + 120, manifest_time + 120))
    assert tw.is_stale(str(store), str(repo)) is True


def settle(repo, store, when=1_700_000_000):
    """Every entry of the tree back before the manifest, which is set to
    `when`: as if the tree had been laid out before the save."""
    for folder, folders, files in os.walk(repo):
        for name in folders + files:
            os.utime(os.path.join(folder, name), (when - 60, when - 60), follow_symlinks=False)
    os.utime(repo, (when - 60, when - 60))
    os.utime(os.path.join(store, "manifest.json"), (when, when))


# (what the user did, the commands): every one but the last gives another
# graph while each file's own time stays as it was.
FOLDER_CHANGES = [
    ("file deleted", lambda repo: os.remove(repo / "pkg" / "b.py")),
    ("file renamed", lambda repo: os.rename(repo / "pkg" / "b.py", repo / "pkg" / "c.py")),
    ("file added by cp -p", lambda repo: shutil.copy2(repo / "pkg" / "b.py", repo / "b.py")),
    ("folder removed", lambda repo: shutil.rmtree(repo / "pkg" / "sub")),
]


@pytest.mark.parametrize("change", [c for _, c in FOLDER_CHANGES], ids=[w for w, _ in FOLDER_CHANGES])
def test_is_stale_sees_folder_changes(tmp_path, monkeypatch, change):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = small_repo(tmp_path / "repo")
    (repo / "pkg" / "sub").mkdir()
    (repo / "pkg" / "sub" / "d.py").write_text("def d():\n    pass\n")
    built = tw.generate(str(repo))
    store = tw.default_gmap_dir(str(repo))
    settle(repo, store)
    assert tw.is_stale(store, str(repo)) is False  # untouched
    change(repo)
    assert tw.is_stale(store, str(repo)) is True
    # A build sees another graph, and after its save the store is fresh.
    rebuilt = tw.generate(str(repo))
    assert rebuilt.nodes_json() != built.nodes_json()
    assert tw.is_stale(store, str(repo)) is False


def edit_and_undo(repo):
    path = repo / "pkg" / "b.py"
    text = path.read_text()
    path.write_text(text + "# edited\n")
    path.write_text(text)


def edit(repo):
    path = repo / "pkg" / "b.py"
    path.write_text(path.read_text() + "def more():\n    pass\n")


# (what the user did, the change, whether the store still holds the graph of
# the tree): is_stale is true after each, and false once a build has saved
# the tree as it is, whether that save wrote anything or found the store
# current (keeping the manifest's bytes).
REBUILDS = [
    ("nothing", lambda repo: None, True),
    ("edit and undo", edit_and_undo, True),
    ("touch", lambda repo: os.utime(repo / "pkg" / "b.py"), True),
    ("real edit", edit, False),
]


@pytest.mark.parametrize("change,current", [(c, k) for _, c, k in REBUILDS], ids=[w for w, _, _ in REBUILDS])
@pytest.mark.parametrize("incremental", [True, False])
def test_is_stale_is_false_after_a_build_of_the_tree_as_it_is(tmp_path, monkeypatch, change, current, incremental):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = small_repo(tmp_path / "repo")
    tw.generate(str(repo))
    store = tw.default_gmap_dir(str(repo))
    settle(repo, store)
    manifest = (Path(store) / "manifest.json").read_bytes()
    change(repo)
    assert tw.is_stale(store, str(repo)) is (change is not REBUILDS[0][1])
    tw.generate(str(repo), incremental=incremental)
    assert ((Path(store) / "manifest.json").read_bytes() == manifest) is current
    assert tw.is_stale(store, str(repo)) is False
    # Another build of the unchanged tree keeps it so; a change after it counts.
    tw.generate(str(repo), incremental=incremental)
    assert tw.is_stale(store, str(repo)) is False
    (repo / "pkg" / "new.py").write_text("x = 1\n")
    # Dated clear of the build: within one tick of the file system's clock a
    # change may bear the build's own time.
    os.utime(repo / "pkg" / "new.py", (time.time() + 5, time.time() + 5))
    assert tw.is_stale(store, str(repo)) is True


def test_is_stale_is_false_after_a_first_build_makes_the_engines_folder(tmp_path, monkeypatch):
    """The first build makes .ai in the repository's root, which changes the
    root's time after the build began; the engine's own folder is no change
    to the tree."""
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = small_repo(tmp_path / "repo")
    tw.generate(str(repo), incremental=False)
    assert tw.is_stale(tw.default_gmap_dir(str(repo)), str(repo)) is False


# (a repository path generate refuses, or None for its good neighbour)
BAD_REPOSITORIES = [
    ("missing", lambda tmp: str(tmp / "nonexistent" / "repo")),
    ("regular file", lambda tmp: str(tmp / "repo" / "pkg" / "a.py")),
    ("NUL byte", lambda tmp: "a\x00b"),
    ("NUL byte after the repository", lambda tmp: str(tmp / "repo") + "\x00"),
    ("the repository", lambda tmp: str(tmp / "repo")),
]


@pytest.mark.parametrize("path_of", [p for _, p in BAD_REPOSITORIES], ids=[w for w, _ in BAD_REPOSITORIES])
def test_is_stale_refuses_a_repository_as_generate_does(tmp_path, monkeypatch, path_of):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    repo = small_repo(tmp_path / "repo")
    store = tmp_path / "store"
    tw.generate(str(repo), incremental=False).save_to(str(store))
    path = path_of(tmp_path)
    try:
        tw.generate(path, incremental=False)
    except ValueError as refused:
        with pytest.raises(ValueError) as caught:
            tw.is_stale(str(store), path)
        assert str(caught.value) == str(refused)
        assert type(caught.value) is type(refused)
    else:
        assert tw.is_stale(str(store), path) is False


# ---- the save after generate ----

def small_repo(root):
    (root / "pkg").mkdir(parents=True)
    (root / "pkg" / "a.py").write_text(textwrap.dedent("""\
        import os

        class Greeter:
            def greet(self, name):
                return helper(name)

        def helper(name):
            return os.path.join("hello", name)
        """))
    (root / "pkg" / "b.py").write_text("from pkg.a import helper\n\ndef run():\n    helper('x')\n")
    return root


def test_generate_saves_a_store_that_loads_back_equal(tmp_path, monkeypatch):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = small_repo(tmp_path / "repo")
    graph = tw.generate(str(repo))
    store = tw.default_gmap_dir(str(repo))
    assert os.path.isfile(os.path.join(store, "manifest.json"))
    loaded = tw.load_from_gmap(store)
    assert loaded.node_count() == graph.node_count()
    assert loaded.edge_count() == graph.edge_count()
    assert loaded.cross_edge_count() == graph.cross_edge_count()
    assert loaded.nodes_json() == graph.nodes_json()
    assert loaded.edges_json() == graph.edges_json()
    assert tw.is_stale(store, str(repo)) is False


@pytest.mark.parametrize("value, saved", [("1", False), ("true", True), ("1 ", True), ("0", True)])
def test_no_persist_only_for_exactly_one(tmp_path, monkeypatch, value, saved):
    monkeypatch.setenv("VESK_NO_PERSIST", value)
    repo = small_repo(tmp_path / "repo")
    tw.generate(str(repo), incremental=False)
    assert os.path.isfile(os.path.join(tw.default_gmap_dir(str(repo)), "manifest.json")) is saved


def test_failed_persist_is_a_warning(tmp_path, monkeypatch, capfd):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = small_repo(tmp_path / "repo")
    (repo / ".ai").write_text("a file where the store directory should be")
    graph = tw.generate(str(repo))
    assert graph is not None
    err = capfd.readouterr().err
    assert f"[tarnwick-py] warning: failed to persist gmap to {repo}/.ai/tarnwick: io: " in err


@pytest.mark.parametrize("link", [os.symlink, os.link])
def test_one_shard_file_under_many_names_is_refused(tmp_path, link):
    """Eight names of one shard file would read and decode it eight times:
    a link is not followed, and a second name of one file is refused like a
    name listed twice."""
    store = tmp_path / "store"
    store.mkdir()
    digest = single_shard_store(store, empty_shard_bytes())
    shards = [{"name": "repo-5", "path": "repo-5.gmap", "content_hash": digest}]
    for i in range(8):
        link(store / "repo-5.gmap", store / f"copy-{i}.gmap")
        shards.append({"name": f"copy-{i}", "path": f"copy-{i}.gmap", "content_hash": digest})
    write_manifest(store, shards)
    prefix = f"load_from_gmap({store}): "
    if link is os.symlink:
        assert load_error(store) == prefix + f"io: {store / 'copy-0.gmap'}: is a symbolic link"
    else:
        assert load_error(store) == prefix + "manifest json: shard path `copy-0.gmap` is listed twice (as `repo-5.gmap`)"
    # A copy is another file: it loads.
    for i in range(8):
        os.unlink(store / f"copy-{i}.gmap")
        (store / f"copy-{i}.gmap").write_bytes(empty_shard_bytes())
    assert tw.load_from_gmap(str(store)).node_count() == 0


def test_save_to_removes_only_the_stores_own_temporaries(tmp_path):
    """A directory named by the caller may hold other files and their
    temporaries; only the store's own stale ones go."""
    dead = subprocess.Popen([sys.executable, "-c", "pass"])
    dead.wait()
    suffix = f".tmp.{dead.pid}-0123456789abcdef"
    store = tmp_path / "store"
    store.mkdir()
    theirs = ["notes" + suffix, "notes.gmap" + suffix, "manifest.json.bak" + suffix]
    ours = ["manifest.json" + suffix, "manifest.json.new" + suffix, "save-complete" + suffix,
            "repo-7.gmap" + suffix, "cross_stack.gmap.new" + suffix]
    for name in theirs + ours:
        (store / name).write_text("x")
    graph = tw.generate(str(write_small_repo(tmp_path / "repo")), incremental=False)
    graph.save_to(str(store))
    left = set(os.listdir(store))
    assert set(theirs) <= left
    assert not set(ours) & left


def test_a_marker_naming_a_file_of_the_user_is_refused(tmp_path):
    """A save-complete marker may name only the store's own files: one naming
    a file beside them is refused, and that file is left as it was."""
    store = tmp_path / "store"
    graph = tw.generate(str(write_small_repo(tmp_path / "repo")), incremental=False)
    graph.save_to(str(store))
    (store / "notes.txt").write_text("the user's notes")
    (store / "notes.txt.new").write_text("planted")
    (store / "save-complete").write_text("notes.txt\n")
    refusal = f"io: {store / 'save-complete'}: names `notes.txt`, not a file of the store"
    assert load_error(store) == f"load_from_gmap({store}): {refusal}"
    with pytest.raises(ValueError, match=re.escape(refusal)):
        graph.save_to(str(store))
    assert (store / "notes.txt").read_text() == "the user's notes"
    assert (store / "notes.txt.new").read_text() == "planted"
    # The store's own files are still moved into place.
    (store / "save-complete").write_text("manifest.json\n")
    (store / "manifest.json.new").write_bytes((store / "manifest.json").read_bytes())
    assert tw.load_from_gmap(str(store)).node_count() == graph.node_count()
    assert not (store / "save-complete").exists()


# Each child builds its graph, then at each word to go saves it into the
# store once and says so.
SAVE_ROUNDS_SCRIPT = textwrap.dedent(
    """
    import sys, tarnwick_py
    graph = tarnwick_py.generate(sys.argv[2], incremental=False)
    print("ready", flush=True)
    for line in sys.stdin:
        graph.save_to(sys.argv[1])
        print("saved", flush=True)
    """
)


def test_saves_of_one_store_from_two_processes_take_turns(tmp_path):
    """Two processes that built one repository before and after a change save
    into one store at the same moment, round after round: the same shard
    names with different bytes. After each round the store loads as one of
    the two graphs, never with a manifest naming shards of the other."""
    repo = write_small_repo(tmp_path / "repo")
    env = dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))
    store = tmp_path / "store"
    versions = []
    children = []
    for name in ("one", "two"):
        (repo / "a.py").write_text("".join(f"def {name}_{i}():\n    pass\n" for i in range(50)))
        (repo / "b.go").write_text("package b\n" + "".join(f"func {name.title()}{i}() {{}}\n" for i in range(50)))
        versions.append(tw.generate(str(repo), incremental=False).nodes_json())
        child = subprocess.Popen([sys.executable, "-c", SAVE_ROUNDS_SCRIPT, str(store), str(repo)],
                                 env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "ready\n"
        children.append(child)
    try:
        for _ in range(60):
            for child in children:
                child.stdin.write("go\n")
                child.stdin.flush()
            for child in children:
                assert child.stdout.readline() == "saved\n"
            assert tw.load_from_gmap(str(store)).nodes_json() in versions
            assert not [name for name in os.listdir(store)
                        if name in ("save.lock", "save-complete") or name.endswith(".new") or ".tmp." in name]
    finally:
        for child in children:
            child.stdin.close()
            child.wait(timeout=60)


def write_small_repo(repo):
    repo.mkdir()
    (repo / "a.py").write_text("def f():\n    pass\n")
    return repo


def mount_tmpfs(where):
    where.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tarnwick-test", str(where)],
                          capture_output=True)
    return done.returncode == 0


def test_save_that_cannot_be_finished_on_a_read_only_file_system_loads_the_old_graph(tmp_path, monkeypatch):
    """A save interrupted after its marker is finished by the next load; on a
    read-only file system that is impossible, and the load takes the manifest
    in place: the old graph."""
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    mnt = tmp_path / "mnt"
    if not mount_tmpfs(mnt):
        pytest.skip("mounting a file system needs more privileges than this test has")
    try:
        store = mnt / "store"
        graph = tw.generate(str(write_small_repo(tmp_path / "repo")), incremental=False)
        graph.save_to(str(store))
        names = sorted(os.listdir(store))
        # What a save stopped after its marker leaves.
        (store / "manifest.json.new").write_text("the new manifest that never moved")
        (store / "save-complete").write_text("manifest.json\n")
        subprocess.run(["mount", "-o", "remount,ro", str(mnt)], check=True)
        loaded = tw.load_from_gmap(str(store))
        assert loaded.node_count() == graph.node_count()
        assert sorted(os.listdir(store)) == sorted(names + ["manifest.json.new", "save-complete"])
        # Once the file system is writable the load finishes the save, which
        # here moves a broken manifest into place.
        subprocess.run(["mount", "-o", "remount,rw", str(mnt)], check=True)
        assert load_error(store).startswith(f"load_from_gmap({store}): manifest json: ")
        assert sorted(os.listdir(store)) == names
    finally:
        subprocess.run(["umount", str(mnt)], check=False)


# ---- a store the system will not let be read, beside a damaged one ----

# What a load or save raised, as "{classes} {errno name} {message}": the
# classes it is an instance of among OSError, its errno's subclass and
# ValueError.
SYSTEM_FAILURE_PROBE = """
import errno, sys, tarnwick_py as t
call, store = sys.argv[1], sys.argv[2]
try:
    if call == "load":
        t.load_from_gmap(store)
    else:
        repo = sys.argv[3]
        t.generate(repo, incremental=False).save_to(store)
    print("ok")
except ValueError as failure:
    kinds = [k.__name__ for k in (OSError, PermissionError, IsADirectoryError, ValueError) if isinstance(failure, k)]
    number = getattr(failure, "errno", None) if isinstance(failure, OSError) else None
    print(",".join(kinds), errno.errorcode.get(number, number), str(failure))
"""


def damage_shard(store):
    shard = next(store.glob("repo-*.gmap"))
    data = bytearray(shard.read_bytes())
    data[10] ^= 0x40
    shard.write_bytes(bytes(data))


def lock_shard(store):
    os.chmod(next(store.glob("repo-*.gmap")), 0)


def lock_manifest(store):
    os.chmod(store / "manifest.json", 0)


def manifest_as_directory(store):
    (store / "manifest.json").unlink()
    (store / "manifest.json").mkdir()


def drop_shard(store):
    next(store.glob("repo-*.gmap")).unlink()


def break_manifest(store):
    (store / "manifest.json").write_text("[1,")


@pytest.mark.parametrize("spoil, classes, error", [
    (lock_manifest, "OSError,PermissionError,ValueError", "EACCES"),
    (lock_shard, "OSError,PermissionError,ValueError", "EACCES"),
    (manifest_as_directory, "OSError,IsADirectoryError,ValueError", "EISDIR"),
    (damage_shard, "ValueError", "None"),
    (drop_shard, "ValueError", "None"),
    (break_manifest, "ValueError", "None"),
], ids=["unreadable-manifest", "unreadable-shard", "manifest-is-a-directory", "damaged-shard", "missing-shard",
        "damaged-manifest"])
def test_a_store_the_system_refuses_is_an_os_error_and_a_damaged_one_is_not(tmp_path, spoil, classes, error):
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "a.py").write_text("def alpha():\n    pass\n")
    store = tmp_path / "store"
    tw.generate(str(repo), incremental=False).save_to(str(store))
    assert run_unprivileged(SYSTEM_FAILURE_PROBE, "load", store) == "ok\n"
    spoil(store)
    try:
        shown = run_unprivileged(SYSTEM_FAILURE_PROBE, "load", store)
    finally:
        for path in store.iterdir():
            os.chmod(path, 0o755 if path.is_dir() else 0o644)
    kinds, number, message = shown.rstrip("\n").split(" ", 2)
    assert (kinds, number) == (classes, error), shown
    assert message.startswith(f"load_from_gmap({store}): ")


def test_a_save_whose_lock_path_is_a_directory_is_an_os_error(tmp_path):
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "a.py").write_text("def alpha():\n    pass\n")
    store = tmp_path / "store"
    assert run_unprivileged(SYSTEM_FAILURE_PROBE, "save", store, repo) == "ok\n"
    (repo / "b.py").write_text("def beta():\n    pass\n")
    (store / "save.lock").mkdir()
    shown = run_unprivileged(SYSTEM_FAILURE_PROBE, "save", store, repo)
    assert shown == (f"OSError,IsADirectoryError,ValueError EISDIR save_to({store}): io: {store}/save.lock: "
                     "Is a directory\n")
    (store / "save.lock").rmdir()
    assert run_unprivileged(SYSTEM_FAILURE_PROBE, "save", store, repo) == "ok\n"


def test_the_system_failure_classes_are_kept_per_module(tmp_path):
    # One class per errno's subclass: two failures of one kind share it.
    raised = []
    for attempt in range(2):
        with pytest.raises(OSError) as caught:
            tw.load_from_gmap(str(tmp_path / f"none{attempt}"))
        raised.append(type(caught.value))
    assert raised[0] is raised[1]
    assert raised[0].__name__ == "StoreFileNotFoundError"
    assert issubclass(raised[0], FileNotFoundError) and issubclass(raised[0], ValueError)
    assert caught.value.errno == 2
    assert str(caught.value).startswith(f"load_from_gmap({tmp_path}/none1): io: ")


# Every exception class of the module's own, with the builtin class it
# refines; each was missing from the module, so `except
# tarnwick_py.StorePermissionError` failed, pickle refused its instances and
# copy dropped their errno.
STORE_ERROR_CLASSES = [
    ("StoreOSError", OSError, errno.EROFS),  # EROFS, ENOSPC and every number Python has no subclass for
    ("StoreBlockingIOError", BlockingIOError, errno.EAGAIN),
    ("StoreBrokenPipeError", BrokenPipeError, errno.EPIPE),
    ("StoreChildProcessError", ChildProcessError, errno.ECHILD),
    ("StoreConnectionAbortedError", ConnectionAbortedError, errno.ECONNABORTED),
    ("StoreConnectionRefusedError", ConnectionRefusedError, errno.ECONNREFUSED),
    ("StoreConnectionResetError", ConnectionResetError, errno.ECONNRESET),
    ("StoreFileExistsError", FileExistsError, errno.EEXIST),
    ("StoreFileNotFoundError", FileNotFoundError, errno.ENOENT),
    ("StoreInterruptedError", InterruptedError, errno.EINTR),
    ("StoreIsADirectoryError", IsADirectoryError, errno.EISDIR),
    ("StoreNotADirectoryError", NotADirectoryError, errno.ENOTDIR),
    ("StorePermissionError", PermissionError, errno.EACCES),
    ("StoreProcessLookupError", ProcessLookupError, errno.ESRCH),
    ("StoreTimeoutError", TimeoutError, errno.ETIMEDOUT),
]


def same_failure(copied, original):
    return (type(copied) is type(original) and str(copied) == str(original)
            and copied.args == original.args and getattr(copied, "errno", None) == getattr(original, "errno", None))


@pytest.mark.parametrize("name, builtin, number", STORE_ERROR_CLASSES, ids=[n for n, _, _ in STORE_ERROR_CLASSES])
def test_every_store_error_class_is_named_pickled_and_copied(name, builtin, number):
    import copy
    import pickle
    kind = getattr(tw, name)
    assert kind.__module__ == "tarnwick_py" and kind.__name__ == name
    assert kind.__bases__ == (builtin, ValueError)
    assert name not in tw.__all__
    # Python's own pick for the number is the class this one refines.
    assert type(OSError(number, "")) is builtin
    failure = kind(f"save_to(/s): io: /s/x: {os.strerror(number)}")
    failure.errno = number
    failure.add_note("a note of the caller's")
    for again in (pickle.loads(pickle.dumps(failure)), copy.copy(failure), copy.deepcopy(failure)):
        assert same_failure(again, failure), again
        assert again.__notes__ == ["a note of the caller's"]
        assert again.strerror is None and again.filename is None


def refused_store(tmp_path, how):
    """(the call made, its directory, the file the system refuses): a store
    made to fail as `how` says."""
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "a.py").write_text("def alpha():\n    pass\n")
    graph = tw.generate(str(repo), incremental=False)
    store = tmp_path / "store"
    graph.save_to(str(store))
    (repo / "b.py").write_text("def beta():\n    pass\n")
    changed = tw.generate(str(repo), incremental=False)
    if how == "missing store":
        missing = tmp_path / "none"
        return (lambda: tw.load_from_gmap(str(missing))), f"load_from_gmap({missing})", missing
    if how == "manifest is a directory":
        manifest_as_directory(store)
        return (lambda: tw.load_from_gmap(str(store))), f"load_from_gmap({store})", store / "manifest.json"
    if how == "store under a file":
        under = repo / "a.py" / "store"
        return (lambda: graph.save_to(str(under))), f"save_to({under})", under
    if how == "lock is a directory":
        (store / "save.lock").mkdir()
        return (lambda: changed.save_to(str(store))), f"save_to({store})", store / "save.lock"
    if how == "name too long":
        long = tmp_path / ("n" * 300)
        return (lambda: tw.load_from_gmap(str(long))), f"load_from_gmap({long})", long
    if how == "immutable manifest":
        if not set_immutable(store / "manifest.json", True):
            pytest.skip("cannot make a file immutable here")
        return (lambda: changed.save_to(str(store))), f"save_to({store})", store / "manifest.json"
    damage_shard(store)
    return (lambda: tw.load_from_gmap(str(store))), f"load_from_gmap({store})", None


# (how the store fails, the class raised, its errno): every failure the
# system refuses carries errno, strerror and filename as OSError(errno,
# strerror, filename) sets them (strerror and filename were None, the path
# and the reason only in the message), and keeps the message as its str();
# a damaged store, the neighbour, is a plain ValueError without them.
REFUSED_STORES = [
    ("missing store", "StoreFileNotFoundError", errno.ENOENT),
    ("manifest is a directory", "StoreIsADirectoryError", errno.EISDIR),
    ("store under a file", "StoreNotADirectoryError", errno.ENOTDIR),
    ("lock is a directory", "StoreIsADirectoryError", errno.EISDIR),
    ("name too long", "StoreOSError", errno.ENAMETOOLONG),
    ("immutable manifest", "StorePermissionError", errno.EPERM),
    ("damaged shard", "ValueError", None),
]


@pytest.mark.parametrize("how, kind, number", REFUSED_STORES, ids=[h for h, _, _ in REFUSED_STORES])
def test_a_store_failure_carries_errno_strerror_and_filename(tmp_path, how, kind, number):
    import copy
    import pickle
    call, head, filename = refused_store(tmp_path, how)
    try:
        with pytest.raises(ValueError) as caught:
            call()
    finally:
        set_immutable(tmp_path / "store" / "manifest.json", False)
    failure = caught.value
    assert type(failure).__name__ == kind
    if number is None:
        assert not isinstance(failure, OSError)
        assert str(failure).startswith(f"{head}: content hash mismatch on shard ")
        return
    assert (failure.errno, failure.strerror, failure.filename) == (number, os.strerror(number), str(filename))
    assert str(failure) == f"{head}: io: {filename}: {os.strerror(number)}"
    for again in (pickle.loads(pickle.dumps(failure)), copy.copy(failure), copy.deepcopy(failure)):
        assert same_failure(again, failure), again
        assert (again.strerror, again.filename) == (failure.strerror, failure.filename)


def test_internal_error_is_named_pickled_and_copied():
    import copy
    import pickle
    assert tw.InternalError.__module__ == "tarnwick_py" and "InternalError" not in tw.__all__
    failure = tw.InternalError("unexpected failure")
    for again in (pickle.loads(pickle.dumps(failure)), copy.copy(failure)):
        assert same_failure(again, failure)


def test_a_store_error_in_a_worker_process_reaches_its_caller_as_itself(tmp_path):
    """The repro: an error raised in a process-pool worker reached the caller
    as PicklingError."""
    import concurrent.futures
    import multiprocessing
    with pytest.raises(ValueError) as here:
        tw.load_from_gmap(str(tmp_path / "none"))
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
        with pytest.raises(tw.StoreFileNotFoundError) as there:
            pool.submit(tw.load_from_gmap, str(tmp_path / "none")).result(timeout=60)
    assert same_failure(there.value, here.value)
    assert there.value.errno == 2


# (an edit, whether a build reads it): is_stale skipped every folder named
# .ai while the build reads the sources of each but the store's own, so an
# edit in sub/.ai left the store fresh; now it says stale exactly when a
# build of the edited tree gives another graph.
AI_FOLDER_EDITS = [
    ("src/app.py", True),
    ("sub/.ai/helper.py", True),
    (".ai/x.py", True),
    (".ai/tarnwick/extra.py", False),
]


@pytest.mark.parametrize("rel, read", AI_FOLDER_EDITS, ids=[r for r, _ in AI_FOLDER_EDITS])
def test_is_stale_and_the_build_agree_on_ai_folders(tmp_path, monkeypatch, rel, read):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    repo = tmp_path / "repo"
    for path in ("src/app.py", "sub/.ai/helper.py", ".ai/x.py", ".ai/tarnwick/extra.py"):
        (repo / path).parent.mkdir(parents=True, exist_ok=True)
        (repo / path).write_text("def first():\n    pass\n")
    built = tw.generate(str(repo))
    store = tw.default_gmap_dir(str(repo))
    settle(repo, store)
    assert tw.is_stale(store, str(repo)) is False
    with open(repo / rel, "a") as out:
        out.write("def second():\n    pass\n")
    assert tw.is_stale(store, str(repo)) is read
    assert (tw.generate(str(repo)).nodes_json() != built.nodes_json()) is read
