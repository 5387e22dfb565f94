#!/usr/bin/env bash
# Installs what the tests need and the machine lacks; safe to run again, and
# quick when nothing is missing.
#  - Debian packages (apt-get, through sudo when not root): the compiler,
#    CMake, Ninja, ccache and GoogleTest, and the Python headers when the
#    interpreter has none.
#  - Python packages into the interpreter's environment ($PYTHON, default
#    python3): pytest and mypy, and CMake and Ninja from the package index
#    when the system has none (or a CMake older than 3.24).
# The module's own build (scripts/build.sh) needs none of this.
set -euo pipefail

python="${PYTHON:-python3}"

debian_missing() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      echo "$package"
    fi
  done
}

if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
  packages=(build-essential cmake ninja-build ccache libgtest-dev)
  if ! "$python" -c 'import os, sys, sysconfig; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))'; then
    packages+=(python3-dev)
  fi
  mapfile -t missing < <(debian_missing "${packages[@]}")
  if [[ ${#missing[@]} -gt 0 ]]; then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    echo "== apt-get install ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
else
  echo "setup_tests: not a Debian system; GoogleTest must be installed where CMake finds it" >&2
fi

# Console scripts that pip installs land here; the test scripts put this
# directory first on PATH.
scripts_dir="$("$python" -c 'import sysconfig; print(sysconfig.get_path("scripts"))')"
export PATH="$scripts_dir:$PATH"

cmake_is_recent() {
  command -v cmake >/dev/null &&
    cmake --version | head -n 1 | grep -Eq ' (3\.(2[4-9]|[3-9][0-9])|[4-9])\.'
}

wanted=()
"$python" -c 'import pytest' 2>/dev/null || wanted+=("pytest>=7")
"$python" -c 'import mypy' 2>/dev/null || wanted+=("mypy")
cmake_is_recent || wanted+=("cmake>=3.24")
command -v ninja >/dev/null || wanted+=("ninja")
if [[ ${#wanted[@]} -gt 0 ]]; then
  echo "== pip install ${wanted[*]}"
  "$python" -m pip install --quiet --disable-pip-version-check --root-user-action=ignore "${wanted[@]}"
fi
