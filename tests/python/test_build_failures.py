"""A build that could not read every file still returns its graph, and says on
standard error what it left out: one "[generate]" line per failure, at most
twenty, then a line counting the rest."""

import json
import os

import pytest

import tarnwick_py as t
from repo_files import write_files
from unprivileged import build_unprivileged

SERVICE = {
    "svc/app.py": "def handler():\n    return store()\n",
    "svc/store.py": "def store():\n    return 1\n",
    "svc/private/keys.py": "def key():\n    return 2\n",
    "README.md": "# Service\n",
}


def failure_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("[generate]")]


def qnames(nodes_json):
    return sorted(record["qname"] for record in json.loads(nodes_json))


@pytest.mark.parametrize(
    "locked, lines",
    [
        ([], []),
        (["svc/store.py"], ["[generate] svc/store.py: Permission denied"]),
        (["svc/private"], ["[generate] svc/private: Permission denied"]),
        (["svc/store.py", "svc/private"],
         ["[generate] svc/private: Permission denied", "[generate] svc/store.py: Permission denied"]),
    ],
    ids=["clean", "unreadable-file", "unreadable-folder", "both"],
)
def test_generate_reports_what_it_could_not_read(tmp_path, locked, lines):
    repo = tmp_path / "repo"
    write_files(repo, SERVICE)
    for relative in locked:
        os.chmod(repo / relative, 0)
    try:
        result, stderr = build_unprivileged("generate", [str(repo)])
    finally:
        for relative in locked:
            os.chmod(repo / relative, 0o755)
    assert failure_lines(stderr) == lines
    # The graph is what a build without the unreadable files gives, and the
    # store saved in the repository holds that graph.
    stored = t.load_from_gmap(t.default_gmap_dir(str(repo)))
    assert stored.nodes_json() == result["nodes"]
    assert stored.edges_json() == result["edges"]
    for relative in locked:
        target = repo / relative
        if target.is_dir():
            for child in sorted(target.rglob("*"), reverse=True):
                child.unlink()
            target.rmdir()
        else:
            target.unlink()
    rebuilt = t.generate(str(repo), incremental=False)
    assert rebuilt.nodes_json() == result["nodes"]
    assert rebuilt.edges_json() == result["edges"]


def test_failures_past_twenty_are_counted(tmp_path):
    repo = tmp_path / "repo"
    names = [f"m{i:02}.py" for i in range(25)]
    write_files(repo, {name: f"def f{i}():\n    pass\n" for i, name in enumerate(names)})
    write_files(repo, {"ok.py": "def ok():\n    pass\n"})
    for name in names:
        os.chmod(repo / name, 0)
    try:
        result, stderr = build_unprivileged("generate", [str(repo)], env={"VESK_NO_PERSIST": "1"})
    finally:
        for name in names:
            os.chmod(repo / name, 0o644)
    expected = [f"[generate] {name}: Permission denied" for name in names[:20]]
    expected.append("[generate] ... and 5 more failures")
    assert failure_lines(stderr) == expected
    assert "ok" in qnames(result["nodes"])


def test_generate_many_reports_a_missing_path(tmp_path):
    repo = tmp_path / "repo"
    write_files(repo, SERVICE)
    missing = str(tmp_path / "no" / "such" / "dir")
    result, stderr = build_unprivileged("generate_many", [str(repo), missing])
    assert failure_lines(stderr) == [f"[generate] not a directory: {missing}"]
    alone = t.generate_many([str(repo)])
    assert result["nodes"] == alone.nodes_json()
    assert result["edges"] == alone.edges_json()
    # Every path missing is still the build failing, not a report.
    only_missing, stderr = build_unprivileged("generate_many", [missing])
    assert only_missing == {"error": f"no graphs produced from 1 paths; first error: not a directory: {missing}"}
    assert failure_lines(stderr) == []


def test_a_failure_with_no_graph_raises_instead(tmp_path):
    repo = tmp_path / "repo"
    write_files(repo, {"only.py": "def f():\n    pass\n"})
    os.chmod(repo / "only.py", 0)
    try:
        result, stderr = build_unprivileged("generate", [str(repo)])
    finally:
        os.chmod(repo / "only.py", 0o644)
    assert result == {"error": "no nodes produced; 1 parse errors: only.py: Permission denied"}
    assert failure_lines(stderr) == []


# (folder name, as the failure line shows it): each character a terminal
# obeys, a backslash that could fake an escape, and an ordinary non-ASCII
# name, which passes unchanged.
HOSTILE_FOLDERS = [
    ("clr\x1b[2K\x1b[1Gfake", "clr\\x1b[2K\\x1b[1Gfake"),
    ("esc\x1b[31mRED\x1b[0m", "esc\\x1b[31mRED\\x1b[0m"),
    ("osc\x1b]0;title\x07", "osc\\x1b]0;title\\x07"),
    ("bs\x08\x08", "bs\\x08\\x08"),
    ("vt\x0bff\x0c", "vt\\x0bff\\x0c"),
    ("nul-free\x01\x1f\x7f", "nul-free\\x01\\x1f\\x7f"),
    ("lf\ncr\rtab\t", "lf\\ncr\\rtab\\t"),
    ("csi\u009b31m", "csi\\u009b31m"),
    ("seps\u2028\u2029", "seps\\u2028\\u2029"),
    ("rlo\u202etxt.exe", "rlo\\u202etxt.exe"),
    ("bidi\u200e\u200f\u202a\u2066\u2069", "bidi\\u200e\\u200f\\u202a\\u2066\\u2069"),
    ("a\\nb", "a\\\\nb"),
    ("données_日本", "données_日本"),
]


def test_names_cannot_forge_or_hide_failure_lines(tmp_path):
    repo = tmp_path / "repo\x1b[31m"
    files = {}
    for index, (name, _) in enumerate(HOSTILE_FOLDERS):
        files[f"{name}/locked.py"] = "def locked():\n    pass\n"
        files[f"{name}/open{index}.py"] = f"def open{index}():\n    pass\n"
    write_files(repo, files)
    # A file where the store's folder would go: the save fails and warns.
    (repo / ".ai").write_text("")
    locked = [repo / name / "locked.py" for name, _ in HOSTILE_FOLDERS]
    for path in locked:
        os.chmod(path, 0)
    try:
        result, stderr = build_unprivileged("generate", [str(repo)])
    finally:
        for path in locked:
            os.chmod(path, 0o644)
    # Nothing on standard error a terminal would act on: printable text and
    # the line ends that separate the lines.
    assert [c for c in stderr if (c < " " and c != "\n") or "\x7f" <= c <= "\x9f"
            or c in "\u061c\u200e\u200f\u2028\u2029\u202a\u202b\u202c\u202d\u202e"
            "\u2066\u2067\u2068\u2069"] == []
    shown = sorted(f"[generate] {escaped}/locked.py: Permission denied" for _, escaped in HOSTILE_FOLDERS)
    assert sorted(failure_lines(stderr)) == shown
    shown_repo = str(tmp_path).replace("\\", "\\\\") + "/repo\\x1b[31m"
    assert [line for line in stderr.splitlines() if "failed to persist" in line] == [
        f"[tarnwick-py] warning: failed to persist gmap to {shown_repo}/.ai/tarnwick: io: "
        f"{shown_repo}/.ai: not a directory"]
    # The graph keeps the names as they are.
    paths = {record["path"] for record in json.loads(result["nodes"]) if record["path"]}
    assert paths >= {f"{name}/open{index}.py" for index, (name, _) in enumerate(HOSTILE_FOLDERS)}
