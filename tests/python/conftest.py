"""Shared setup of the Python tests.

The tests import the installed ``tarnwick_py``. Setting ``TARNWICK_PY_PATH``
to a directory that holds another build of the module (for example the
test-hook build made by ``scripts/build_test_hooks.sh``) puts that directory
first on ``sys.path`` so that the whole suite runs against that build.
"""

import os
import sys

import pytest

_override = os.environ.get("TARNWICK_PY_PATH")
if _override:
    sys.path.insert(0, os.path.abspath(_override))

# The variables the module reads (the README's, and the triggers of the
# test-hook build, all named TARNWICK_TEST_*). Every test starts with none of
# them set, whatever the shell that runs the suite holds (VESK_NO_PERSIST=1
# there would keep every build from saving its store); a test that needs
# one sets it itself. The children a test starts inherit the same.
MODULE_VARIABLES = ("VESK_NO_PERSIST", "VESK_STORE_VERBOSE")
TEST_HOOK_PREFIX = "TARNWICK_TEST_"


def _unset_module_variables(monkeypatch):
    for name in sorted(os.environ):
        if name in MODULE_VARIABLES or name.startswith(TEST_HOOK_PREFIX):
            monkeypatch.delenv(name)


@pytest.fixture(autouse=True, scope="session")
def _module_environment_unset_for_the_session():
    """Before any fixture of a wider scope builds a graph."""
    with pytest.MonkeyPatch.context() as monkeypatch:
        _unset_module_variables(monkeypatch)
        yield


@pytest.fixture(autouse=True)
def _module_environment_unset(monkeypatch):
    """Again for each test: one test's setting never reaches the next."""
    _unset_module_variables(monkeypatch)


def pytest_configure(config):
    config.addinivalue_line("markers", "sends_ctrl_c: the test sends Ctrl-C to a child process (see ctrl_c.py)")
