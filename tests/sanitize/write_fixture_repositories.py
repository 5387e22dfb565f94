"""Writes every fixture repository of the Python suite (the parsers' and the
extractors' of every language and family) as one directory each under OUT,
for the sanitizer run of the whole-pipeline driver."""

import shutil
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "python"))

import test_edge_ends  # noqa: E402  (the suite's own table of fixture repositories)
from repo_files import write_files  # noqa: E402


def directory_name(name):
    return "".join(c if c.isalnum() else "-" for c in name)


def main():
    out = Path(sys.argv[1])
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    for name, files in test_edge_ends.FIXTURES.items():
        write_files(out / directory_name(name), files)
    for name, source in test_edge_ends.DIRECTORIES.items():
        shutil.copytree(source, out / directory_name(name))
    for path in sorted(out.iterdir()):
        print(path)


if __name__ == "__main__":
    main()
