#!/usr/bin/env bash
# Builds the C++ unit tests and the whole-pipeline driver with
# AddressSanitizer and UndefinedBehaviorSanitizer (the tree-sitter runtime and
# the grammars, plain C from the pinned archives, instrumented too), runs the
# unit tests (among them every grammar's scanner on inputs that fill its saved
# state), then runs the driver, parse cache and saves refused at each step
# included, over every fixture repository of the Python suite: every parser
# and extractor family. Any report fails the run.
# Needs the module installed (the fixture tables are read from the suite).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${TARNWICK_JOBS:-$(nproc)}"
python="${PYTHON:-python3}"
build_dir="build/sanitize"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== sanitizer build"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_TOOLS=ON -DTARNWICK_BUILD_MODULE=OFF \
      -DTARNWICK_SANITIZE_GRAMMARS=ON -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
      -DPython_EXECUTABLE="$(command -v "$python")"
cmake --build "$build_dir" -j "$jobs"

echo "== C++ tests under the sanitizers"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

echo "== whole pipeline under the sanitizers, over every fixture repository"
fixtures="$build_dir/fixture-repositories"
# The list goes through a file: a process substitution would hide the
# writer's failure (a module that cannot be imported), and an empty list
# would pass as "0 failed".
"$python" tests/sanitize/write_fixture_repositories.py "$fixtures" >"$fixtures.list"
mapfile -t repos <"$fixtures.list"
if [[ ${#repos[@]} -eq 0 ]]; then
  echo "no fixture repositories were written" >&2
  exit 1
fi
failed=0
for repo in "${repos[@]}"; do
  if TARNWICK_DRIVER_CACHE=1 TARNWICK_DRIVER_REFUSED_SAVES=1 \
       "$build_dir/tarnwick_pipeline_driver" "$repo" "$repo.store" \
       >"$repo.log" 2>&1; then
    echo "ok     $(basename "$repo")"
  else
    echo "FAILED $(basename "$repo")"
    cat "$repo.log"
    failed=$((failed + 1))
  fi
done
echo "driver: $(( ${#repos[@]} - failed )) passed, $failed failed"
[[ $failed -eq 0 ]]
