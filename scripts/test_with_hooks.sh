#!/bin/sh
# Runs the whole Python test suite against the test-hook build, so that the
# internal-failure and per-file failure paths the hooks trigger run too.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build_test_hooks.sh")
cd "$root"
TARNWICK_PY_PATH="$dir" exec "${PYTHON:-python3}" -m pytest tests/python "$@"
