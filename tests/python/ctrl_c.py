"""Child interpreters that hear Ctrl-C however the test run was started.

A shell starts a background job (`bash scripts/test.sh &` in a script,
`nohup bash scripts/test.sh &`) with SIGINT ignored. The interpreter keeps
an ignored SIGINT ignored, and so does every child it starts: a child sent
Ctrl-C would go on as if nothing came. So each child script that a test
sends Ctrl-C begins by putting Python's own handler back, and each such
test carries the `sends_ctrl_c` mark, by which test_background_run.py runs
them all once from a process that ignores SIGINT."""

import pytest

sends_ctrl_c = pytest.mark.sends_ctrl_c

HEAR_CTRL_C = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"


def hearing_ctrl_c(script):
    """`script`, first giving its process Python's own Ctrl-C handling."""
    return HEAR_CTRL_C + script
