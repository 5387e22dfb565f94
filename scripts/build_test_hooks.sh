#!/bin/sh
# Builds tarnwick_py with the test-only triggers (TARNWICK_TEST_HOOKS) into
# build/test-hooks. That build is never installed; tests put it first on
# sys.path (see scripts/test_with_hooks.sh and tests/python/conftest.py).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
dir="$root/build/test-hooks"
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_MODULE=ON -DTARNWICK_TEST_HOOKS=ON \
        -DPython_EXECUTABLE="$(command -v "$python")" >/dev/null
fi
ninja -C "$dir" -j"${TARNWICK_JOBS:-$(nproc)}" tarnwick_py >/dev/null
echo "$dir"
