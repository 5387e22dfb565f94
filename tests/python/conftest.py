"""Shared setup of the Python tests.

The tests import the installed ``tarnwick_py``. Setting ``TARNWICK_PY_PATH``
to a directory that holds another build of the module (for example the
test-hook build made by ``scripts/build_test_hooks.sh``) puts that directory
first on ``sys.path`` so that the whole suite runs against that build.
"""

import os
import sys

_override = os.environ.get("TARNWICK_PY_PATH")
if _override:
    sys.path.insert(0, os.path.abspath(_override))


def pytest_configure(config):
    config.addinivalue_line("markers", "sends_ctrl_c: the test sends Ctrl-C to a child process (see ctrl_c.py)")
