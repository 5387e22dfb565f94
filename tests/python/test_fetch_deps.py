"""tools/fetch_deps.py: lock parsing, safe unpacking, checksum and cache reuse."""

import hashlib
import importlib.util
import io
import sys
import tarfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("fetch_deps", ROOT / "tools" / "fetch_deps.py")
fetch_deps = importlib.util.module_from_spec(_spec)
sys.modules["fetch_deps"] = fetch_deps
_spec.loader.exec_module(fetch_deps)

SHA = "a" * 64


def make_archive(path: Path, members: dict[str, bytes], top: str = "pkg-1.0") -> Path:
    with tarfile.open(path, "w:gz") as tar:
        for name, data in members.items():
            info = tarfile.TarInfo(name if name.startswith(("/", "..", top)) else f"{top}/{name}")
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return path


def package(extract, sha=SHA):
    return fetch_deps.Package("pkg", "1.0", sha, list(extract))


def test_the_repository_lock_parses():
    packages = fetch_deps.parse_lock((ROOT / "deps.lock").read_text(), "deps.lock")
    names = [p.name for p in packages]
    assert "tree-sitter" in names and len(names) == len(set(names))


@pytest.mark.parametrize("text, message", [
    ("sha256 " + SHA, "before any 'package'"),
    ("package a 1.0\nextract src/parser.c", "has no sha256"),
    ("package a 1.0\nsha256 " + SHA, "extracts nothing"),
    ("package a 1.0\nsha256 ABC", "64 lower-case hex"),
    ("package a 1.0\nsha256 " + SHA + "\nextract ../x", "relative without '..'"),
    ("package a 1.0\nsha256 " + SHA + "\nextract /etc/passwd", "relative without '..'"),
    ("package a/b 1.0", "expected 'package NAME VERSION'"),
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npackage a 2.0\nsha256 " + SHA + "\nextract x",
     "listed twice"),
    ("package a 1.0\nfrobnicate", "unknown keyword"),
])
def test_lock_errors(text, message):
    with pytest.raises(fetch_deps.FetchError, match=message):
        fetch_deps.parse_lock(text, "lock")


def test_unpack_takes_only_listed_files_and_directories(tmp_path):
    archive = make_archive(tmp_path / "pkg-1.0.tar.gz", {
        "src/parser.c": b"parser", "src/tree_sitter/parser.h": b"h", "src/grammar.json": b"{}",
        "setup.py": b"",
    })
    out = tmp_path / "out"
    fetch_deps.unpack(archive, package(["src/parser.c", "src/tree_sitter/"]), out)
    files = sorted(p.relative_to(out).as_posix() for p in out.rglob("*") if p.is_file())
    assert files == ["src/parser.c", "src/tree_sitter/parser.h"]
    assert (out / "src/parser.c").read_bytes() == b"parser"


@pytest.mark.parametrize("member", ["../escape.c", "/abs.c", "pkg-1.0/src/../../../escape.c"])
def test_unpack_rejects_unsafe_members(tmp_path, member):
    archive = make_archive(tmp_path / "pkg-1.0.tar.gz", {"src/parser.c": b"", member: b"x"})
    with pytest.raises(fetch_deps.FetchError, match="unsafe path"):
        fetch_deps.unpack(archive, package(["src/parser.c"]), tmp_path / "out")


def test_unpack_rejects_links_and_reports_missing_paths(tmp_path):
    archive = tmp_path / "pkg-1.0.tar.gz"
    with tarfile.open(archive, "w:gz") as tar:
        link = tarfile.TarInfo("pkg-1.0/src/parser.c")
        link.type, link.linkname = tarfile.SYMTYPE, "/etc/passwd"
        tar.addfile(link)
    with pytest.raises(fetch_deps.FetchError, match="not a regular file"):
        fetch_deps.unpack(archive, package(["src/parser.c"]), tmp_path / "a")
    plain = make_archive(tmp_path / "plain.tar.gz", {"src/parser.c": b""})
    with pytest.raises(fetch_deps.FetchError, match="lacks src/scanner.c"):
        fetch_deps.unpack(plain, package(["src/parser.c", "src/scanner.c"]), tmp_path / "b")


def fake_download(archive_bytes: bytes):
    def download(python, pkg, work):
        path = work / "pkg-1.0.tar.gz"
        path.write_bytes(archive_bytes)
        return path
    return download


def test_fetch_checks_sha256_and_caches(tmp_path, monkeypatch):
    source = make_archive(tmp_path / "src.tar.gz", {"src/parser.c": b"int x;"})
    data = source.read_bytes()
    cache = tmp_path / "cache"
    cache.mkdir()
    monkeypatch.setattr(fetch_deps, "download", fake_download(data))

    with pytest.raises(fetch_deps.FetchError, match="sha256 mismatch"):
        fetch_deps.fetch(package(["src/parser.c"]), cache, sys.executable)
    assert not (cache / "pkg-1.0").exists()

    good = package(["src/parser.c"], hashlib.sha256(data).hexdigest())
    fetch_deps.fetch(good, cache, sys.executable)
    assert (cache / "pkg-1.0/src/parser.c").read_bytes() == b"int x;"
    assert fetch_deps.is_cached(good, cache)
    # A different file list or checksum makes the cached copy stale.
    assert not fetch_deps.is_cached(package(["src/"], good.sha256), cache)


def test_main_reuses_the_cache_without_pip(tmp_path, monkeypatch, capsys):
    source = make_archive(tmp_path / "src.tar.gz", {"src/parser.c": b"int x;"})
    sha = hashlib.sha256(source.read_bytes()).hexdigest()
    lock = tmp_path / "deps.lock"
    lock.write_text(f"package pkg 1.0\nsha256 {sha}\nextract src/parser.c\n")
    cache = tmp_path / "cache"
    monkeypatch.setattr(fetch_deps, "download", fake_download(source.read_bytes()))
    cmake_out = tmp_path / "deps.cmake"
    args = ["--lock", str(lock), "--cache", str(cache), "--cmake-out", str(cmake_out)]
    assert fetch_deps.main(args) == 0

    def no_download(*_):
        raise AssertionError("cached package downloaded again")
    monkeypatch.setattr(fetch_deps, "download", no_download)
    assert fetch_deps.main(args) == 0
    assert capsys.readouterr().out.strip().splitlines()[-1] == str(cache.resolve())
    assert f'set(TARNWICK_DEP_pkg "{(cache / "pkg-1.0").resolve().as_posix()}")' in cmake_out.read_text()


def test_main_reports_failure_with_nonzero_exit(tmp_path, capsys):
    lock = tmp_path / "deps.lock"
    lock.write_text("package pkg 1.0\n")
    assert fetch_deps.main(["--lock", str(lock), "--cache", str(tmp_path / "c")]) == 1
    assert "fetch_deps: error:" in capsys.readouterr().err
