"""The tests that send Ctrl-C to a child pass however the test run was
started: here they all run once more in a pytest process that begins with
SIGINT ignored, as a shell starts a background job (`bash scripts/test.sh &`
in a script, `nohup bash scripts/test.sh &`)."""

import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Ignores SIGINT, then becomes pytest, which keeps it ignored: the state a
# background job starts in.
PYTEST_IGNORING_CTRL_C = (
    "import os, signal, sys\n"
    "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
    "os.execv(sys.executable, [sys.executable, '-m', 'pytest', *sys.argv[1:]])\n"
)


def test_the_ctrl_c_tests_pass_in_a_run_that_ignores_ctrl_c():
    run = subprocess.run(
        [sys.executable, "-c", PYTEST_IGNORING_CTRL_C, "-q", "-p", "no:cacheprovider",
         "-m", "sends_ctrl_c", str(ROOT / "tests" / "python")],
        cwd=ROOT, capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout[-6000:] + run.stderr[-2000:]
