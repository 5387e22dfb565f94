#!/usr/bin/env bash
# Builds and runs every test: the C++ unit tests (GoogleTest through CTest),
# then installs the Python module and runs its pytest suite. First installs
# whatever the tests need and the machine lacks (scripts/setup_tests.sh).
# TARNWICK_JOBS sets the build parallelism (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${TARNWICK_JOBS:-$(nproc)}"
python="${PYTHON:-python3}"
build_dir="build/tests"

PYTHON="$python" bash scripts/setup_tests.sh
# CMake, Ninja and pytest may have come from pip into the interpreter's
# environment.
PATH="$("$python" -c 'import sysconfig; print(sysconfig.get_path("scripts"))'):$PATH"
export PATH

echo "== C++ tests"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_MODULE=OFF \
      -DPython_EXECUTABLE="$(command -v "$python")"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

echo "== Python module"
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$python" -m pip install . --quiet --disable-pip-version-check --root-user-action=ignore

echo "== Python tests"
# A missing suite or one that collects nothing is a failure: a suite lost by
# a move must not pass in silence.
if [[ ! -d tests/python ]]; then
  echo "tests/python does not exist" >&2
  exit 1
fi
"$python" -m pytest tests/python -q

# The same suite against a build with the test-only triggers compiled in, so
# the internal-failure and per-file failure paths run too.
echo "== Python tests against the test-hook build"
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" PYTHON="$python" bash scripts/test_with_hooks.sh -q
