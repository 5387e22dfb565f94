"""The suite passes whatever the shell that runs it holds: the variables the
module reads are unset for every test (conftest.py), and a test that needs
one sets it. With VESK_NO_PERSIST=1 in the shell (a variable the README
gives users) the tests that read back the store a build saved failed."""

import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# Tests that read back what generate saved beside the repository.
SAVING_TESTS = [
    os.path.join(HERE, "test_build_failures.py"),
    os.path.join(HERE, "test_store.py") + "::test_generate_saves_a_store_that_loads_back_equal",
]


@pytest.mark.parametrize("variables", [
    {"VESK_NO_PERSIST": "1", "VESK_STORE_VERBOSE": "1"},
    {},
], ids=["variables-set", "variables-unset"])
def test_the_saving_tests_pass_whatever_the_shell_holds(variables):
    env = dict(os.environ, **variables)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *SAVING_TESTS],
                          cwd=HERE, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout[-3000:]
