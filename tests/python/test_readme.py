"""The usage example of README.md runs as written and type-checks under
mypy --strict, so it cannot go stale: the python blocks under "## Usage" are
executed in order, in one namespace, from a scratch directory laid out like
the repository root. The files the README links to exist, and the benchmark
can still find where its table goes."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def usage_blocks():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Usage\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    assert section, 'README.md has no "## Usage" section'
    return re.findall(r"^```python\n(.*?)^```", section.group(1), re.M | re.S)


def test_usage_example_runs(tmp_path, monkeypatch, capsys):
    blocks = usage_blocks()
    assert blocks, 'the "## Usage" section holds no python block'
    shutil.copytree(ROOT / "examples" / "sample-repo", tmp_path / "examples" / "sample-repo")
    monkeypatch.chdir(tmp_path)
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))  # the example's scratch copy
    namespace = {"__name__": "__readme__"}
    for block in blocks:
        exec(compile(block, "README.md", "exec"), namespace)
    printed = capsys.readouterr().out
    assert "service::app::list_orders" in printed


def test_usage_example_passes_mypy_strict(tmp_path):
    pytest.importorskip("mypy")
    # The stubs of this source tree, whatever module is installed.
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    shutil.copy(ROOT / "src" / "binding" / "tarnwick_py.pyi", stubs / "tarnwick_py.pyi")
    (tmp_path / "usage.py").write_text("".join(usage_blocks()), encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--no-site-packages", "usage.py"],
        cwd=tmp_path, env=dict(os.environ, MYPYPATH=str(stubs)), capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def test_relative_links_of_the_readme_reach_files():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    targets = {target.split("#")[0] for target in re.findall(r"\]\(([^)#:]+(?:#[^)]*)?)\)", text)}
    assert targets, "README.md links to no file"
    for target in sorted(targets):
        assert (ROOT / target).is_file(), target


def test_benchmark_table_markers_are_where_the_benchmark_writes(monkeypatch):
    spec = importlib.util.spec_from_file_location("bench_run", ROOT / "bench" / "run.py")
    run = importlib.util.module_from_spec(spec)
    monkeypatch.setitem(sys.modules, "bench_run", run)  # its dataclasses look themselves up there
    spec.loader.exec_module(run)
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    start, end = text.find(run.README_START), text.find(run.README_END)
    assert 0 <= start < end
    section = re.search(r"^## Benchmarks\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    assert section and run.README_START in section.group(1) and run.README_END in section.group(1)
