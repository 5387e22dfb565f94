"""Runs a build in a child interpreter that the file permissions apply to.

The tests run as root on CI machines, and root reads every file whatever its
mode. A root child started through setpriv with an empty capability bounding
set keeps uid 0 (so it still reaches the module and the test's files) but
loses the capabilities that override permission bits, so a file of mode 000
is unreadable to it as to any user."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import tarnwick_py

_CHILD = r"""
import json, sys
import tarnwick_py as t
mode, paths = sys.argv[1], sys.argv[2:]
try:
    graph = t.generate(paths[0]) if mode == "generate" else t.generate_many(paths)
    print(json.dumps({"nodes": graph.nodes_json(), "edges": graph.edges_json()}))
except ValueError as error:
    print(json.dumps({"error": str(error)}))
"""


def _prefix():
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("running as root without setpriv: permission bits cannot be made to apply")
    return [setpriv, "--bounding-set=-all", "--inh-caps=-all", "--"]


def build_unprivileged(mode, paths, env=None):
    """Builds with `generate` (one path) or `generate_many` in the child.
    Returns (result, stderr): result holds "nodes" and "edges" (the JSON texts)
    or "error" (the ValueError's text)."""
    module_dir = os.path.dirname(os.path.abspath(tarnwick_py.__file__))
    child_env = dict(os.environ, **(env or {}))
    child_env["PYTHONPATH"] = module_dir + os.pathsep + child_env.get("PYTHONPATH", "")
    done = subprocess.run(_prefix() + [sys.executable, "-c", _CHILD, mode, *paths],
                          env=child_env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout), done.stderr


def run_unprivileged(code, *args):
    """Runs `code` in a child interpreter to which permission bits apply, with
    `args` as sys.argv[1:]; returns what it printed."""
    module_dir = os.path.dirname(os.path.abspath(tarnwick_py.__file__))
    child_env = dict(os.environ)
    child_env["PYTHONPATH"] = module_dir + os.pathsep + child_env.get("PYTHONPATH", "")
    done = subprocess.run(_prefix() + [sys.executable, "-c", code, *map(str, args)],
                          env=child_env, capture_output=True, text=True, check=True)
    return done.stdout
