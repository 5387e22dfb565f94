"""The usage example of README.md runs as written and type-checks under
mypy --strict, so it cannot go stale: the python blocks under "## Usage" are
executed in order, in one namespace, from a scratch directory laid out like
the repository root, and what they write on standard error is what the
section says. The files the README links to exist, the benchmark can still
find where its table goes, and a build reads the code and markdown files
"What a build reads" names and no others it names."""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import tarnwick_py

ROOT = Path(__file__).resolve().parents[2]


def readme_section(heading):
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    assert section, f'README.md has no "## {heading}" section'
    return section.group(1)


def usage_blocks():
    return re.findall(r"^```python\n(.*?)^```", readme_section("Usage"), re.M | re.S)


def test_usage_example_runs(tmp_path, monkeypatch, capfd):
    blocks = usage_blocks()
    assert blocks, 'the "## Usage" section holds no python block'
    shutil.copytree(ROOT / "examples" / "sample-repo", tmp_path / "examples" / "sample-repo")
    monkeypatch.chdir(tmp_path)
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))  # the example's scratch copy
    namespace = {"__name__": "__readme__"}
    for block in blocks:
        exec(compile(block, "README.md", "exec"), namespace)
    printed = capfd.readouterr()
    assert "service::app::list_orders" in printed.out
    prose = readme_section("Usage").split("```python")[0]
    said = [" ".join(span.split()) for span in re.findall(r"`([^`]+)`", prose) if span.startswith("[")]
    assert said and printed.err.splitlines() == said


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


def backticked(text):
    return [word for span in re.findall(r"`([^`]+)`", text) for word in span.split()]


def test_a_build_reads_the_files_the_readme_names(tmp_path):
    # The first paragraph of "What a build reads": the code extensions and
    # the ones it names as not read, the root's markdown names, the folders
    # whose markdown is read, and the files it names as making no node.
    text = " ".join(readme_section("What a build reads").split("\n\n")[0].split())
    code, not_read = re.search(r"code \((.*?); no other, so not (.*?)\)", text).groups()
    root_names, folders = re.search(r"the root's (`README.md`.*?), and all under the root's (.*?), but", text).groups()
    no_node = re.search(r"in any case: (.*?) makes no node", text).group(1)
    extensions, unread = backticked(code), backticked(not_read)
    assert ".py" in extensions and ".mjs" in unread
    (tmp_path / "code").mkdir()
    for index, extension in enumerate(extensions + unread):
        # A .proto file makes a node only of a service, one without a path.
        body = f"service S{index} {{ rpc Get(Req) returns (Res); }}\n" if extension == ".proto" else "\n"
        (tmp_path / "code" / f"f{index}{extension}").write_text(body)
    markdown = backticked(root_names) + [folder + "guide.md" for folder in backticked(folders)]
    unread_markdown = backticked(no_node)
    assert "README.md" in markdown and "notes.md" in unread_markdown
    for path in markdown + unread_markdown:
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text("# Title\n\nText of the section.\n")
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    nodes = json.loads(graph.nodes_json())
    paths = {node["path"] for node in nodes}
    qnames = {node["qname"] for node in nodes}
    for index, extension in enumerate(extensions):
        assert f"grpc:S{index}" in qnames if extension == ".proto" else f"code/f{index}{extension}" in paths
    for index, extension in enumerate(unread, start=len(extensions)):
        assert f"code/f{index}{extension}" not in paths
    assert set(markdown) <= paths and not set(unread_markdown) & paths
