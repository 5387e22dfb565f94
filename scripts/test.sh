#!/usr/bin/env bash
# Builds and runs every test, stage by stage: installs whatever the tests
# need and the machine lacks (scripts/setup_tests.sh), builds and runs the
# C++ unit tests (GoogleTest through CTest), installs the Python module and
# runs its pytest suite, then runs that suite against the test-hook build.
# Each stage begins with a "==" line; a stage that fails ends the run with a
# line naming it and the stages that did not run.
# TARNWICK_JOBS sets the build parallelism (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${TARNWICK_JOBS:-$(nproc)}"
python="${PYTHON:-python3}"
build_dir="build/tests"
export TARNWICK_JOBS="$jobs" PYTHON="$python"

# CMake, Ninja and pytest may come from pip into the interpreter's
# environment.
PATH="$("$python" -c 'import sysconfig; print(sysconfig.get_path("scripts"))'):$PATH"
export PATH

setup() {
  bash scripts/setup_tests.sh
}

cpp_tests() {
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_MODULE=OFF \
        -DPython_EXECUTABLE="$(command -v "$python")"
  cmake --build "$build_dir" -j "$jobs"
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
}

python_module() {
  bash scripts/build.sh
}

python_tests() {
  # A missing suite or one that collects nothing is a failure: a suite lost
  # by a move must not pass in silence.
  if [[ ! -d tests/python ]]; then
    echo "tests/python does not exist" >&2
    return 1
  fi
  "$python" -m pytest tests/python -q
}

# The same suite against a build with the test-only triggers compiled in, so
# the internal-failure and per-file failure paths run too.
hook_tests() {
  bash scripts/test_with_hooks.sh -q
}

stages=(setup cpp_tests python_module python_tests hook_tests)
titles=("set-up" "C++ tests" "Python module" "Python tests" "Python tests against the test-hook build")

for i in "${!stages[@]}"; do
  echo "== ${titles[i]}"
  # A subshell of its own, so that `set -e` holds inside the stage while its
  # failure comes back here as a status.
  set +e
  ( set -e; "${stages[i]}" )
  status=$?
  set -e
  if [[ $status -ne 0 ]]; then
    echo "test.sh: stage failed: ${titles[i]} (exit status $status)" >&2
    not_run=("${titles[@]:i+1}")
    if [[ ${#not_run[@]} -gt 0 ]]; then
      printf 'test.sh: not run: %s\n' "${not_run[@]}" >&2
    fi
    exit "$status"
  fi
done
echo "== all stages passed"
