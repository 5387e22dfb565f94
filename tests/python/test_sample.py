"""The README's first command: the sample repository builds and renders."""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_sample_script_renders_the_sample_repository():
    env = dict(os.environ, VESK_NO_PERSIST="1")
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "run_sample.py")],
                            capture_output=True, text=True, env=env, check=True)
    head, _, dense = result.stdout.partition("\n")
    assert head.startswith("nodes: ")
    assert "[TOPOLOGY]" in dense
    assert "GET /api/orders * > SA::list_orders" in dense
    assert not (ROOT / "examples" / "sample-repo" / ".ai").exists()
