"""A file that fills a grammar scanner's saved state: the Ruby scanner saved
the open heredocs of one line past the runtime's 1,024-byte state buffer, so a
1 KB file ended the process (a bus error). The pinned grammar is patched; each
file runs in a child process, so a crash fails its own row, not the suite."""

import json
import os
import subprocess
import sys
import textwrap

import pytest


def heredoc_call(short_words):
    """`f(` with three two-letter heredocs, then `short_words` one-letter ones."""
    return "f(" + "<<AB, " * 3 + "<<A, " * short_words + ")\n"


PARSE_AND_BUILD = textwrap.dedent(
    """
    import json, pathlib, sys, tarnwick_py
    path = pathlib.Path(sys.argv[1])
    parsed = json.loads(tarnwick_py.parse_file_to_json(path.read_text(), "heredocs.rb", "ruby"))
    graph = tarnwick_py.generate(str(path.parent), incremental=False)
    built = json.loads(graph.nodes_json())
    print(json.dumps([sorted(n["qname"] for n in parsed), sorted(n["qname"] for n in built)]))
    """
)


@pytest.mark.parametrize("short_words, size", [
    pytest.param(201, 1027, id="204 heredocs: past the state buffer before the patch"),
    pytest.param(187, 957, id="190 heredocs: room to spare"),
])
def test_a_line_of_open_heredocs_parses_without_harm(tmp_path, short_words, size):
    source = tmp_path / "heredocs.rb"
    source.write_text(heredoc_call(short_words))
    assert source.stat().st_size == size
    (tmp_path / "ok.rb").write_text("def kept\nend\n")
    env = dict(os.environ, VESK_NO_PERSIST="1", PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", PARSE_AND_BUILD, str(source)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    parsed, built = json.loads(done.stdout)
    assert parsed == ["heredocs"]
    assert built == ["heredocs", "ok", "ok::kept"]
