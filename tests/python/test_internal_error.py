"""The internal-failure path: a C++ failure inside a call never crosses into
the interpreter as anything but tarnwick_py.InternalError (a BaseException,
not an Exception) or MemoryError, and a method releases its borrow of the
graph on that way out too.

Only a build with TARNWICK_TEST_HOOKS has the triggers. When the module under
test lacks them, the hook build is brought up to date with
scripts/build_test_hooks.sh (set TARNWICK_NO_HOOK_BUILD=1 to skip instead) and
the checks run in a child interpreter that imports that build."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import tarnwick_py as t

ROOT = Path(__file__).resolve().parents[2]

CHECKS = textwrap.dedent(
    """
    import tarnwick_py as t

    def raised(call):
        try:
            call()
        except BaseException as error:
            return error
        raise AssertionError("nothing raised")

    error = raised(lambda: t._raise_internal("exception"))
    kind = type(error)
    assert kind.__name__ == "InternalError" and kind.__module__ == "tarnwick_py", kind
    assert issubclass(kind, BaseException) and not issubclass(kind, Exception)
    assert str(error) == "triggered internal failure", str(error)
    assert "InternalError" not in t.__all__
    assert "_raise_internal" not in t.__all__

    # A broad `except Exception` does not swallow it.
    try:
        try:
            t._raise_internal("exception")
        except Exception:
            raise AssertionError("caught as an Exception")
    except BaseException as outer:
        assert type(outer) is kind

    # One type for the life of the process.
    assert type(raised(lambda: t._raise_internal("non_standard"))) is kind
    assert str(raised(lambda: t._raise_internal("non_standard")))

    assert type(raised(lambda: t._raise_internal("bad_alloc"))) is MemoryError

    # Methods: the same mapping, and the borrow is released on every way out.
    graph = t._empty_graph()
    assert t._borrow_count(graph) == 0
    assert type(raised(lambda: graph._raise_internal("exception"))) is kind
    assert t._borrow_count(graph) == 0
    assert type(raised(lambda: graph._raise_internal("bad_alloc"))) is MemoryError
    assert t._borrow_count(graph) == 0
    assert type(raised(lambda: graph.neighbours("x"))) is TypeError
    assert type(raised(lambda: graph.neighbours(2**64))) is OverflowError
    assert type(raised(lambda: graph.neighbours(-1))) is ValueError
    assert t._borrow_count(graph) == 0
    print("checked")
    """
)


@pytest.fixture(scope="module")
def hooked_module_dir():
    if hasattr(t, "_raise_internal"):
        return str(Path(t.__file__).resolve().parent)
    if os.environ.get("TARNWICK_NO_HOOK_BUILD") == "1":
        pytest.skip("TARNWICK_NO_HOOK_BUILD=1: the test-hook build is not made")
    if not (shutil.which("cmake") and shutil.which("ninja")):
        pytest.skip("cmake and ninja are needed to make the test-hook build")
    built = subprocess.run(
        [str(ROOT / "scripts" / "build_test_hooks.sh")],
        env={**os.environ, "PYTHON": sys.executable},
        capture_output=True, text=True, timeout=3600)
    assert built.returncode == 0, built.stderr
    return built.stdout.strip().splitlines()[-1]


def test_internal_failures_become_internal_error(hooked_module_dir, tmp_path):
    env = {**os.environ, "PYTHONPATH": hooked_module_dir}
    env.pop("TARNWICK_PY_PATH", None)
    result = subprocess.run([sys.executable, "-c", CHECKS], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "checked"


@pytest.mark.skipif(bool(os.environ.get("TARNWICK_PY_PATH")),
                    reason="the suite runs against another build of the module")
def test_normal_build_has_no_test_hooks():
    if hasattr(t, "_raise_internal"):
        pytest.skip("the module under test is a test-hook build")
    for name in ("_raise_internal", "_empty_graph", "_borrow_count"):
        assert not hasattr(t, name)
    assert not hasattr(t.PyGraph, "_raise_internal")
