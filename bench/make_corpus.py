#!/usr/bin/env python3
"""Builds a benchmark corpus from real code found on this machine.

The sources are the running interpreter's standard library (".py" files) and
the ".py", ".js" and ".ts" files of installed packages (every site-packages
directory of the interpreter, the user's site-packages, and global Node
modules when present). Files are copied, in sorted order, under
"<out>/copy-<k>/<source>/..." until the requested number of bytes is reached;
when the sources run out, another copy of them starts under the next
"copy-<k>" directory.

Directory names that the repository walk records instead of entering (build
output, copied dependency trees, tool directories) get a trailing "_" so the
copied code is read rather than skipped.

    python bench/make_corpus.py OUT_DIR --bytes 200000000
"""

from __future__ import annotations

import argparse
import os
import shutil
import site
import sys
import sysconfig
from pathlib import Path

SOURCE_SUFFIXES = {".py", ".js", ".ts"}
# Names the walk skips or records as regions; renamed in the copy.
WALK_SKIPPED_NAMES = {
    ".git", ".svn", ".hg", ".idea", ".vscode",
    "out", "dist", "build", ".next", ".nuxt", "target", ".cache", ".angular", "coverage", "__pycache__",
    "vendor", ".venv", "node_modules", "site-packages", "bower_components",
}


def source_roots() -> list[tuple[str, Path, set[str]]]:
    """(label, directory, suffixes) of every code source, without duplicates."""
    stdlib = Path(sysconfig.get_paths()["stdlib"]).resolve()
    roots: list[tuple[str, Path, set[str]]] = [("stdlib", stdlib, {".py"})]
    package_dirs = list(site.getsitepackages())
    package_dirs += [sysconfig.get_paths()["purelib"], sysconfig.get_paths()["platlib"]]
    user_site = site.getusersitepackages()
    if isinstance(user_site, str):
        package_dirs.append(user_site)
    package_dirs += ["/usr/lib/node_modules", "/usr/local/lib/node_modules"]
    seen = {stdlib}
    for index, raw in enumerate(package_dirs):
        path = Path(raw)
        if not path.is_dir():
            continue
        path = path.resolve()
        if path in seen:
            continue
        seen.add(path)
        roots.append((f"packages{index}", path, SOURCE_SUFFIXES))
    return roots


def safe_part(name: str) -> str:
    return name + "_" if name in WALK_SKIPPED_NAMES or name.startswith(".") else name


def source_files(roots: list[tuple[str, Path, set[str]]]) -> list[tuple[Path, str, int]]:
    """(file, relative destination, size) in a fixed order."""
    stdlib = roots[0][1]
    files: list[tuple[Path, str, int]] = []
    for label, root, suffixes in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            here = Path(dirpath)
            # The stdlib's own site-packages is a package source of its own.
            dirnames[:] = sorted(d for d in dirnames if not (root == stdlib and here == root and d == "site-packages"))
            for name in sorted(filenames):
                path = here / name
                if path.suffix not in suffixes or path.is_symlink() or not path.is_file():
                    continue
                rel = path.relative_to(root)
                dest = "/".join([label] + [safe_part(part) for part in rel.parts[:-1]] + [rel.parts[-1]])
                files.append((path, dest, path.stat().st_size))
    return files


def build_corpus(out: Path, target_bytes: int) -> tuple[int, int]:
    """Copies files until target_bytes; returns (files, bytes) written."""
    files = source_files(source_roots())
    if not files or sum(size for _, _, size in files) == 0:
        sys.exit("make_corpus: no source files found")
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    # Never fill the disk: the copy may take at most half of the free space.
    free = shutil.disk_usage(out).free
    if target_bytes > free // 2:
        sys.exit(f"make_corpus: {target_bytes} bytes would take more than half of the {free} bytes free")
    written_files = written_bytes = 0
    copy = 0
    while written_bytes < target_bytes:
        for path, dest, size in files:
            if written_bytes >= target_bytes:
                break
            target = out / f"copy-{copy:03d}" / dest
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, target)
            written_files += 1
            written_bytes += size
        copy += 1
    return written_files, written_bytes


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path, help="corpus directory (replaced)")
    parser.add_argument("--bytes", type=int, required=True, help="stop once this many bytes are copied")
    args = parser.parse_args()
    files, size = build_corpus(args.out, args.bytes)
    print(f"corpus {args.out}: {files} files, {size} bytes")


if __name__ == "__main__":
    main()
