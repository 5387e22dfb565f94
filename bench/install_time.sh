#!/usr/bin/env bash
# Times the first `pip install .` of a fresh machine and the ones after it.
#
# Copies the tracked files of this tree into a scratch directory and creates
# a fresh venv there (no system site-packages), with an empty dependency
# cache (TARNWICK_DEPS_CACHE) and an empty ccache (CCACHE_DIR), so nothing
# of this machine's caches is used or touched. Then:
#   cold: the first install (fetch every pinned archive, compile everything);
#   warm: the same install again (the build directory kept);
#   warm, new build directory: caches full, build directory removed.
# TARNWICK_JOBS sets the parallelism (default: all cores); PYTHON the
# interpreter that makes the venv. Prints wall and CPU seconds and the load
# average, since a busy machine makes every figure larger.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TARNWICK_JOBS:-$(nproc)}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-install-time.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | (mkdir -p "$scratch/src" && tar -xf - -C "$scratch/src")
"${PYTHON:-python3}" -m venv "$scratch/venv"
export TARNWICK_DEPS_CACHE="$scratch/deps" CCACHE_DIR="$scratch/ccache"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

timed() {
  local label="$1" load wall user sys
  load="$(cut -d' ' -f1 /proc/loadavg)"
  TIMEFORMAT='%R %U %S'
  { time "$scratch/venv/bin/python" -m pip install . --quiet --disable-pip-version-check \
      --root-user-action=ignore 2>&3; } 3>&2 2> "$scratch/time"
  read -r wall user sys < "$scratch/time"
  awk -v l="$label" -v w="$wall" -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
      -v load="$load" 'BEGIN { printf "%-28s %7.1f s wall %7.1f s CPU   load average before: %s\n", l, w, c, load }'
}

echo "nproc $(nproc), jobs $jobs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
cd "$scratch/src"
timed "cold"
timed "warm"
rm -rf "$scratch/src/build"
timed "warm, new build directory"
