"""The usage example of README.md runs as written, so it cannot go stale: the
python blocks under "## Usage" are executed in order, in one namespace, from
a scratch directory laid out like the repository root."""

import re
import shutil
import tempfile
from pathlib import Path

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
