#!/usr/bin/env bash
# Builds and installs the Python module into the current interpreter.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
python="${PYTHON:-python3}"
CMAKE_BUILD_PARALLEL_LEVEL="${TARNWICK_JOBS:-$(nproc)}" \
  "$python" -m pip install . --quiet --disable-pip-version-check --root-user-action=ignore
