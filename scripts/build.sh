#!/usr/bin/env bash
# Builds and installs the Python module into the interpreter ($PYTHON,
# default python3). A cold build compiles for minutes, so pip runs verbose:
# the build's own output (the configure steps, then one line per compiled
# file) shows how far it has come.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
python="${PYTHON:-python3}"
CMAKE_BUILD_PARALLEL_LEVEL="${TARNWICK_JOBS:-$(nproc)}" \
  "$python" -m pip install . --verbose --disable-pip-version-check --root-user-action=ignore
