"""Every path and name an exception message holds is written as the standard
error lines write it: a control character, a line end, a bidirectional
control or a byte that is not UTF-8 as its escape, so a traceback printed on
a terminal cannot clear it, recolour it, reorder it or pass for more lines.
Plain names read as they are."""

import os

import pytest

import tarnwick_py as t
from unprivileged import build_unprivileged

# (name as made, name as messages write it)
NAMES = [
    ("plain.py", "plain.py"),
    ("x\x1b[2J\x1b[H\u202eforged.py", "x\\x1b[2J\\x1b[H\\u202eforged.py"),
    ("two\nlines.py", "two\\nlines.py"),
    ("back\\slash.py", "back\\\\slash.py"),
    ("caf\u00e9.py", "caf\u00e9.py"),
]
IDS = ["plain", "terminal-codes", "line-feed", "backslash", "non-ascii"]


@pytest.mark.parametrize("name, shown", NAMES, ids=IDS)
def test_the_only_file_unreadable(tmp_path, name, shown):
    (tmp_path / name).write_text("def f():\n    pass\n")
    os.chmod(tmp_path / name, 0)
    try:
        result, _ = build_unprivileged("generate", [str(tmp_path)])
    finally:
        os.chmod(tmp_path / name, 0o644)
    assert result["error"] == f"no nodes produced; 1 parse errors: {shown}: Permission denied"


@pytest.mark.parametrize("name, shown", NAMES, ids=IDS)
def test_a_repository_that_cannot_be_listed(tmp_path, name, shown):
    repo = tmp_path / name
    repo.mkdir()
    os.chmod(repo, 0)
    try:
        result, _ = build_unprivileged("generate", [str(repo)])
    finally:
        os.chmod(repo, 0o755)
    assert result["error"] == f"cannot list directory: {tmp_path}/{shown}: Permission denied"


@pytest.mark.parametrize("name, shown", NAMES, ids=IDS)
def test_the_callers_own_paths(tmp_path, name, shown):
    missing = f"{tmp_path}/{name}"
    with pytest.raises(ValueError) as caught:
        t.generate(missing)
    assert str(caught.value) == f"not a directory: {tmp_path}/{shown}"
    with pytest.raises(ValueError) as caught:
        t.load_from_gmap(missing)
    assert str(caught.value) == (f"load_from_gmap({tmp_path}/{shown}): io: {tmp_path}/{shown}: "
                                 "No such file or directory")
    (tmp_path / name).write_text("a file, not a folder")
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "a.py").write_text("def alpha():\n    pass\n")
    graph = t.generate(str(repo), incremental=False)
    with pytest.raises(ValueError) as caught:
        graph.save_to(f"{missing}/store")
    assert str(caught.value) == (f"save_to({tmp_path}/{shown}/store): io: {tmp_path}/{shown}/store: "
                                 "Not a directory")
    with pytest.raises(ValueError) as caught:
        graph.blast_radius(name)
    assert str(caught.value) == f"no node with qname/name `{shown}`"
