#!/usr/bin/env python3
"""Fetch the pinned tree-sitter sources listed in deps.lock into a cache.

For every package of the lock file this tool makes sure that
<cache>/<name>-<version>/ holds the listed files of the package's source
distribution, verified against the pinned sha256. Missing packages are
downloaded with pip (which reads the index from the user's own pip
configuration), checked, and unpacked; packages already in the cache are
reused without touching the network.

The cache defaults to ~/.cache/tarnwick/deps and can be moved with the
environment variable TARNWICK_DEPS_CACHE. Standard library only.
"""

from __future__ import annotations

import argparse
import contextlib
import fcntl
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
from dataclasses import dataclass, field
from pathlib import Path, PurePosixPath

STAMP_NAME = ".tarnwick-stamp"
NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
SHA256_RE = re.compile(r"^[0-9a-f]{64}$")
# Variables through which an outer pip (an isolated build of this project)
# hides the interpreter's own site-packages; the nested pip needs them back.
ISOLATION_VARIABLES = ("PYTHONPATH", "PYTHONNOUSERSITE", "PYTHONHOME")


class FetchError(Exception):
    pass


@dataclass
class Package:
    name: str
    version: str
    sha256: str = ""
    extract: list[str] = field(default_factory=list)
    line: int = 0

    @property
    def key(self) -> str:
        return f"{self.name}-{self.version}"

    def stamp_text(self) -> str:
        lines = [f"sha256 {self.sha256}"] + [f"extract {p}" for p in sorted(self.extract)]
        return "\n".join(lines) + "\n"


def check_relative_path(text: str, where: str) -> str:
    path = PurePosixPath(text.rstrip("/"))
    if text.startswith("/") or not path.parts or ".." in path.parts or "\\" in text:
        raise FetchError(f"{where}: extract path must be relative without '..': {text!r}")
    return text


def parse_lock(text: str, source: str) -> list[Package]:
    packages: list[Package] = []
    current: Package | None = None
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        where = f"{source}:{number}"
        words = line.split()
        keyword, args = words[0], words[1:]
        if keyword == "package":
            if len(args) != 2 or not NAME_RE.match(args[0]) or not NAME_RE.match(args[1]):
                raise FetchError(f"{where}: expected 'package NAME VERSION'")
            current = Package(args[0], args[1], line=number)
            packages.append(current)
        elif current is None:
            raise FetchError(f"{where}: '{keyword}' before any 'package' line")
        elif keyword == "sha256":
            if len(args) != 1 or not SHA256_RE.match(args[0]):
                raise FetchError(f"{where}: expected 'sha256' and 64 lower-case hex digits")
            current.sha256 = args[0]
        elif keyword == "extract":
            if len(args) != 1:
                raise FetchError(f"{where}: expected 'extract PATH'")
            current.extract.append(check_relative_path(args[0], where))
        else:
            raise FetchError(f"{where}: unknown keyword '{keyword}'")
    seen: set[str] = set()
    for package in packages:
        where = f"{source}:{package.line}"
        if not package.sha256:
            raise FetchError(f"{where}: package {package.name} has no sha256")
        if not package.extract:
            raise FetchError(f"{where}: package {package.name} extracts nothing")
        if package.name in seen:
            raise FetchError(f"{where}: package {package.name} is listed twice")
        seen.add(package.name)
    return packages


def default_cache_dir() -> Path:
    override = os.environ.get("TARNWICK_DEPS_CACHE")
    if override:
        return Path(override).expanduser()
    return Path.home() / ".cache" / "tarnwick" / "deps"


def is_cached(package: Package, cache: Path) -> bool:
    stamp = cache / package.key / STAMP_NAME
    try:
        return stamp.read_text(encoding="utf-8") == package.stamp_text()
    except OSError:
        return False


def sha256_of(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def pip_environment() -> dict[str, str]:
    env = dict(os.environ)
    for name in ISOLATION_VARIABLES:
        env.pop(name, None)
    return env


def run_pip_download(python: str, package: Package, target: Path, isolated: bool) -> subprocess.CompletedProcess:
    # pip reads an archive's metadata by running its build code, so the pinned
    # hash goes to pip itself: in hash-checking mode it refuses an archive
    # whose sha256 differs before running anything from it.
    requirements = target / "requirement.txt"
    requirements.write_text(f"{package.name}=={package.version} --hash=sha256:{package.sha256}\n")
    command = [python, "-m", "pip", "download", "--no-deps", "--no-binary", ":all:",
               "--require-hashes", "--disable-pip-version-check", "--quiet"]
    if not isolated:
        command.append("--no-build-isolation")
    command += ["-r", str(requirements), "-d", str(target / "archive")]
    return subprocess.run(command, env=pip_environment(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def download(python: str, package: Package, work: Path) -> Path:
    """Download the source distribution of one package into work/."""
    # Without build isolation pip reuses the interpreter's setuptools to read
    # the archive's metadata; archives needing a newer setuptools fail that
    # way, so a second attempt lets pip provide its own build environment.
    outputs = []
    for isolated in (False, True):
        target = work / ("isolated" if isolated else "plain")
        target.mkdir()
        result = run_pip_download(python, package, target, isolated)
        if result.returncode == 0:
            files = [p for p in (target / "archive").iterdir() if p.is_file()]
            if len(files) != 1:
                raise FetchError(f"{package.key}: pip left {len(files)} files, expected one archive")
            return files[0]
        outputs.append(result.stdout.strip())
    raise FetchError(f"{package.key}: pip download failed:\n" + "\n--- with build isolation:\n".join(outputs))


def archive_top_directory(members: list[tarfile.TarInfo], package: Package) -> str:
    tops = {PurePosixPath(m.name).parts[0] for m in members if PurePosixPath(m.name).parts}
    if len(tops) != 1:
        raise FetchError(f"{package.key}: archive does not have exactly one top directory")
    return tops.pop()


def safe_member_path(member: tarfile.TarInfo, package: Package) -> PurePosixPath:
    path = PurePosixPath(member.name)
    if member.name.startswith("/") or ".." in path.parts or "\\" in member.name:
        raise FetchError(f"{package.key}: unsafe path in archive: {member.name!r}")
    return path


def selected(relative: str, extract: list[str]) -> str | None:
    """The extract entry that covers relative, if any."""
    for entry in extract:
        if entry.endswith("/"):
            if relative.startswith(entry):
                return entry
        elif relative == entry:
            return entry
    return None


def unpack(archive: Path, package: Package, destination: Path) -> None:
    if not archive.name.endswith((".tar.gz", ".tgz")):
        raise FetchError(f"{package.key}: unexpected archive type: {archive.name}")
    used: set[str] = set()
    with tarfile.open(archive, "r:gz") as tar:
        members = tar.getmembers()
        paths = [safe_member_path(member, package) for member in members]
        top = archive_top_directory(members, package)
        for member, path in zip(members, paths):
            if len(path.parts) < 2 or path.parts[0] != top:
                continue
            relative = PurePosixPath(*path.parts[1:]).as_posix()
            entry = selected(relative, package.extract)
            if entry is None or member.isdir():
                continue
            if not member.isfile():
                raise FetchError(f"{package.key}: {relative} is not a regular file")
            used.add(entry)
            target = destination.joinpath(*path.parts[1:])
            target.parent.mkdir(parents=True, exist_ok=True)
            source = tar.extractfile(member)
            if source is None:
                raise FetchError(f"{package.key}: cannot read {relative}")
            with source, target.open("wb") as out:
                shutil.copyfileobj(source, out)
    missing = sorted(set(package.extract) - used)
    if missing:
        raise FetchError(f"{package.key}: archive lacks {', '.join(missing)}")


@contextlib.contextmanager
def cache_lock(cache: Path):
    """Serialises fetches of concurrent builds sharing one cache."""
    with (cache / ".lock").open("a") as handle:
        fcntl.flock(handle, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(handle, fcntl.LOCK_UN)


def fetch(package: Package, cache: Path, python: str) -> None:
    with tempfile.TemporaryDirectory(prefix=f".{package.key}-", dir=cache) as temp:
        work = Path(temp)
        archive = download(python, package, work)
        actual = sha256_of(archive)
        if actual != package.sha256:
            raise FetchError(f"{package.key}: sha256 mismatch: lock has {package.sha256}, "
                             f"downloaded {archive.name} has {actual}")
        staging = work / "unpacked"
        staging.mkdir()
        unpack(archive, package, staging)
        (staging / STAMP_NAME).write_text(package.stamp_text(), encoding="utf-8")
        destination = cache / package.key
        if destination.exists():
            shutil.rmtree(destination)
        staging.rename(destination)


def cmake_identifier(name: str) -> str:
    return re.sub(r"[^A-Za-z0-9]", "_", name)


def write_cmake(path: Path, packages: list[Package], cache: Path) -> None:
    lines = ["# Written by tools/fetch_deps.py: unpacked dependency directories."]
    stamps = []
    for package in packages:
        directory = (cache / package.key).as_posix()
        lines.append(f'set(TARNWICK_DEP_{cmake_identifier(package.name)} "{directory}")')
        stamps.append(f'"{directory}/{STAMP_NAME}"')
    lines.append(f"set(TARNWICK_DEP_STAMPS {' '.join(stamps)})")
    text = "\n".join(lines) + "\n"
    # Rewrite only on change so CMake does not see a fresh file every run.
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def main(argv: list[str]) -> int:
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lock", type=Path, default=root / "deps.lock")
    parser.add_argument("--cache", type=Path, default=None,
                        help="cache directory (default: $TARNWICK_DEPS_CACHE or ~/.cache/tarnwick/deps)")
    parser.add_argument("--python", default=sys.executable,
                        help="interpreter whose pip downloads the sources")
    parser.add_argument("--cmake-out", type=Path, default=None,
                        help="write the unpacked directories as CMake variables to this file")
    args = parser.parse_args(argv)

    try:
        packages = parse_lock(args.lock.read_text(encoding="utf-8"), str(args.lock))
        cache = (args.cache or default_cache_dir()).expanduser().resolve()
        cache.mkdir(parents=True, exist_ok=True)
        missing = [p for p in packages if not is_cached(p, cache)]
        if missing:
            with cache_lock(cache):
                for package in missing:
                    if is_cached(package, cache):  # another build got there first
                        continue
                    print(f"fetch_deps: fetching {package.key}", file=sys.stderr, flush=True)
                    fetch(package, cache, args.python)
        if args.cmake_out is not None:
            write_cmake(args.cmake_out, packages, cache)
    except (FetchError, OSError, tarfile.TarError) as error:
        print(f"fetch_deps: error: {error}", file=sys.stderr)
        return 1
    print(cache)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
