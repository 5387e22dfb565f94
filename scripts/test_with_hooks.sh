#!/bin/sh
# Runs the whole Python test suite against the test-hook build, so that the
# PyGraph method rows run even before any function can build a graph.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build_test_hooks.sh")
cd "$root"
TARNWICK_PY_PATH="$dir" exec "${PYTHON:-python3}" -m pytest tests/python "$@"
