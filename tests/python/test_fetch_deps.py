"""tools/fetch_deps.py: lock parsing, finding archives the way pip's configuration
says, safe unpacking, checksum and cache reuse."""

import base64
import hashlib
import importlib.util
import io
import json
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
    path.parent.mkdir(parents=True, exist_ok=True)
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
    # Its patches exist and change exactly the files it pins after them.
    fetch_deps.read_patches(packages, ROOT)
    patched = {p.name: sorted(p.patched) for p in packages if p.patches}
    assert patched == {
        "tree-sitter": [f"tree_sitter/core/lib/src/{name}" for name in ("parser.c", "stack.c", "subtree.c", "subtree.h")],
        "tree-sitter-ruby": ["src/scanner.c"],
        "tree-sitter-swift": ["src/scanner.c"],
    }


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
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npatch p.diff", "both 'patch' and 'patched'"),
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npatched x " + SHA, "both 'patch' and 'patched'"),
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npatch p.diff\npatched y " + SHA, "y of a is not extracted"),
    ("package a 1.0\nsha256 " + SHA + "\nextract src/\npatch p.diff\npatched src/ " + SHA, "is not extracted"),
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npatch ../p.diff\npatched x " + SHA, "relative without '..'"),
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npatch p.diff\npatched x", "64 lower-case hex"),
    ("package a 1.0\nsha256 " + SHA + "\nextract x\npatch p.diff\npatched x " + SHA + "\npatched x " + SHA,
     "two 'patched' lines"),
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
    def download(pkg, work, fetcher):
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

    fetcher = fetch_deps.Fetcher(fetch_deps.Sources())
    with pytest.raises(fetch_deps.FetchError, match="sha256 mismatch"):
        fetch_deps.fetch(package(["src/parser.c"]), cache, fetcher)
    assert not (cache / "pkg-1.0").exists()

    good = package(["src/parser.c"], hashlib.sha256(data).hexdigest())
    fetch_deps.fetch(good, cache, fetcher)
    assert (cache / "pkg-1.0/src/parser.c").read_bytes() == b"int x;"
    assert fetch_deps.is_cached(good, cache)
    # A different file list or checksum makes the cached copy stale.
    assert not fetch_deps.is_cached(package(["src/"], good.sha256), cache)


def test_main_reuses_the_cache_without_the_network(tmp_path, monkeypatch, capsys):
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


# --- patches ---------------------------------------------------------------------

SCANNER = b"int a;\nint b;\nint c;\nint d;\nint e;\nint f;\nint g;\n"
# Written by hand as `diff -u` writes it: two hunks and a description.
SCANNER_PATCH = b"""Why: b and f are too small.

--- a/src/scanner.c
+++ b/src/scanner.c
@@ -1,3 +1,3 @@
 int a;
-int b;
+long b;
 int c;
@@ -5,3 +5,4 @@
 int e;
-int f;
+long f;
+long f2;
 int g;
"""
PATCHED_SCANNER = b"int a;\nlong b;\nint c;\nint d;\nint e;\nlong f;\nlong f2;\nint g;\n"


def sha_of(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def patched_package(archive_sha, patch_data=SCANNER_PATCH, result_sha=sha_of(PATCHED_SCANNER)):
    pkg = fetch_deps.Package("pkg", "1.0", archive_sha, ["src/scanner.c", "LICENSE"],
                             patches=[fetch_deps.Patch("patches/pkg.diff", patch_data)],
                             patched={"src/scanner.c": result_sha})
    return pkg


def test_a_patch_is_applied_checked_and_cached_apart_from_the_release(tmp_path, monkeypatch):
    data = make_archive(tmp_path / "src.tar.gz", {"src/scanner.c": SCANNER, "LICENSE": b"MIT"}).read_bytes()
    monkeypatch.setattr(fetch_deps, "download", fake_download(data))
    cache = tmp_path / "cache"
    cache.mkdir()
    fetcher = fetch_deps.Fetcher(fetch_deps.Sources())
    release = package(["src/scanner.c", "LICENSE"], sha_of(data))
    fetch_deps.fetch(release, cache, fetcher)

    patched = patched_package(sha_of(data))
    # A cache of the release, made before the patch existed, is not the patched package.
    assert patched.key.startswith("pkg-1.0+patched.") and patched.key != release.key
    assert not fetch_deps.is_cached(patched, cache)
    fetch_deps.fetch(patched, cache, fetcher)
    assert (cache / patched.key / "src/scanner.c").read_bytes() == PATCHED_SCANNER
    assert (cache / release.key / "src/scanner.c").read_bytes() == SCANNER
    assert fetch_deps.is_cached(patched, cache) and fetch_deps.is_cached(release, cache)
    # Another patch is another folder; a patched file changed in the cache is fetched anew.
    other = patched_package(sha_of(data), SCANNER_PATCH.replace(b"Why:", b"Because:"))
    assert other.key != patched.key
    (cache / patched.key / "src/scanner.c").write_bytes(SCANNER)
    assert not fetch_deps.is_cached(patched, cache)


BAD_CONTEXT = SCANNER_PATCH.replace(b" int e;\n", b" int E;\n")


@pytest.mark.parametrize("archive_ok, patch_data, result_sha, message", [
    (False, SCANNER_PATCH, sha_of(PATCHED_SCANNER), "sha256 mismatch: lock has"),
    (True, SCANNER_PATCH, SHA, f"src/scanner.c after its patches has sha256 {sha_of(PATCHED_SCANNER)}, "
                               f"the lock wants {SHA}"),
    (True, BAD_CONTEXT, sha_of(PATCHED_SCANNER),
     r"patch patches/pkg.diff on src/scanner.c: hunk 2 does not apply at line 5: expected b'int E;\\n', "
     r"found b'int e;\\n'"),
], ids=["archive checksum wrong", "patched checksum wrong", "patch does not apply"])
def test_a_patched_package_that_does_not_check_out_is_not_cached(tmp_path, monkeypatch, archive_ok,
                                                                 patch_data, result_sha, message):
    data = make_archive(tmp_path / "src.tar.gz", {"src/scanner.c": SCANNER, "LICENSE": b"MIT"}).read_bytes()
    monkeypatch.setattr(fetch_deps, "download", fake_download(data))
    cache = tmp_path / "cache"
    cache.mkdir()
    pkg = patched_package(sha_of(data) if archive_ok else SHA, patch_data, result_sha)
    with pytest.raises(fetch_deps.FetchError, match=message):
        fetch_deps.fetch(pkg, cache, fetch_deps.Fetcher(fetch_deps.Sources()))
    assert sorted(p.name for p in cache.iterdir()) == []


@pytest.mark.parametrize("original, diff, expected", [
    # Lines added after line 0 and at the end; a file without a final line feed.
    (b"b\n", b"--- x\n+++ x\n@@ -0,0 +1 @@\n+a\n@@ -1,0 +3 @@\n+c\n", b"a\nb\nc\n"),
    (b"a\nb", b"--- a/x\n+++ b/x\n@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+B\n", b"a\nB\n"),
    (b"a\nb\n", b"--- a/x\n+++ b/x\n@@ -2 +2 @@\n-b\n+B\n\\ No newline at end of file\n", b"a\nB"),
    # An empty context line whose leading space an editor removed.
    (b"a\n\nc\n", b"--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n a\n\n-c\n+C\n", b"a\n\nC\n"),
    (b"a\r\nb\r\n", b"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\r\n+A\r\n", b"A\r\nb\r\n"),
])
def test_hunks_apply_exactly_as_diff_wrote_them(original, diff, expected):
    [file] = fetch_deps.parse_patch(fetch_deps.Patch("p.diff", diff))
    assert file.path == "x"
    assert fetch_deps.apply_hunks(original, file, "p.diff") == expected


@pytest.mark.parametrize("diff, message", [
    (b"just words\n", "no hunks"),
    (b"--- /dev/null\n+++ b/x\n@@ -0,0 +1 @@\n+a\n", "not create or remove"),
    (b"--- a/x\n+++ b/y\n@@ -1 +1 @@\n-a\n+b\n", "renames x to y"),
    (b"--- a/../x\n+++ b/../x\n@@ -1 +1 @@\n-a\n+b\n", "relative without '..'"),
    (b"--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n+b\n", "ends early"),
    (b"--- a/x\n+++ b/x\n@@ -1 +1 @@\n*a\n", "unexpected line in hunk"),
    (b"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\ngarbage\n", "unexpected line between hunks"),
    (b"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n--- a/x\n+++ b/x\n@@ -2 +2 @@\n-c\n+d\n", "two places"),
])
def test_malformed_patches_are_refused(diff, message):
    with pytest.raises(fetch_deps.FetchError, match=message):
        fetch_deps.parse_patch(fetch_deps.Patch("p.diff", diff))


def test_lock_and_patches_must_agree_on_the_changed_files(tmp_path):
    (tmp_path / "p.diff").write_bytes(SCANNER_PATCH)
    lock = "package pkg 1.0\nsha256 " + SHA + "\nextract src/\npatch p.diff\npatched {} " + SHA + "\n"
    agreeing = fetch_deps.parse_lock(lock.format("src/scanner.c"), "lock")
    fetch_deps.read_patches(agreeing, tmp_path)
    assert agreeing[0].patches[0].data == SCANNER_PATCH
    with pytest.raises(fetch_deps.FetchError, match="patch changes src/scanner.c, which has no 'patched' line"):
        fetch_deps.read_patches(fetch_deps.parse_lock(lock.format("src/parser.c"), "lock"), tmp_path)
    with pytest.raises(fetch_deps.FetchError, match="'patched' names src/parser.c, which no patch changes"):
        fetch_deps.read_patches(fetch_deps.parse_lock(
            lock.format("src/scanner.c") + "patched src/parser.c " + SHA + "\n", "lock"), tmp_path)
    with pytest.raises(fetch_deps.FetchError, match="cannot read patch p.diff"):
        fetch_deps.read_patches(fetch_deps.parse_lock(lock.format("src/scanner.c"), "lock"), tmp_path / "no")


def test_main_applies_patches_named_relative_to_the_lock(tmp_path, monkeypatch):
    data = make_archive(tmp_path / "src.tar.gz", {"src/scanner.c": SCANNER}).read_bytes()
    monkeypatch.setattr(fetch_deps, "download", fake_download(data))
    root = tmp_path / "repo"
    (root / "patches").mkdir(parents=True)
    (root / "patches/pkg.diff").write_bytes(SCANNER_PATCH)
    (root / "deps.lock").write_text(f"package pkg 1.0\nsha256 {sha_of(data)}\nextract src/scanner.c\n"
                                    f"patch patches/pkg.diff\npatched src/scanner.c {sha_of(PATCHED_SCANNER)}\n")
    cmake_out = tmp_path / "deps.cmake"
    assert fetch_deps.main(["--lock", str(root / "deps.lock"), "--cache", str(tmp_path / "cache"),
                            "--cmake-out", str(cmake_out)]) == 0
    [folder] = (tmp_path / "cache").glob("pkg-1.0+patched.*")
    assert (folder / "src/scanner.c").read_bytes() == PATCHED_SCANNER
    text = cmake_out.read_text()
    assert f'set(TARNWICK_DEP_pkg "{folder.resolve().as_posix()}")' in text
    assert f'set(TARNWICK_DEP_PATCHES "{(root / "patches/pkg.diff").resolve().as_posix()}")' in text


# --- finding archives ----------------------------------------------------------

@pytest.mark.parametrize("config, expected", [
    ({}, {}),
    ({"global.index-url": "G"}, {"index-url": "G"}),
    # pip's order: global, then the command's own section, then PIP_* variables.
    ({"global.index-url": "G", "download.index-url": "D"}, {"index-url": "D"}),
    ({":env:.index-url": "E", "download.index-url": "D", "global.index-url": "G"}, {"index-url": "E"}),
    # Other commands' sections and empty values do not count.
    ({"install.index-url": "I", "global.find-links": "F", "download.find-links": ""},
     {"find-links": "F"}),
])
def test_pip_options_follow_pips_precedence(config, expected):
    assert fetch_deps.pip_options(config) == expected


@pytest.mark.parametrize("options, indexes, find_links", [
    ({}, ["https://default.invalid/simple"], []),
    ({"index-url": "https://a/simple", "extra-index-url": "https://b/simple file:///c"},
     ["https://a/simple", "https://b/simple", "file:///c"], []),
    ({"no-index": "true", "extra-index-url": "https://b/simple", "find-links": "/w /v"},
     ["https://b/simple"], ["/w", "/v"]),
    ({"no-index": "0", "find-links": "/w"}, ["https://default.invalid/simple"], ["/w"]),
])
def test_sources_from_options(options, indexes, find_links):
    sources = fetch_deps.sources_from_options(options, "https://default.invalid/simple")
    assert sources.indexes == indexes and sources.find_links == find_links


def test_read_pip_config_takes_files_and_environment(tmp_path, monkeypatch):
    config = tmp_path / "pip.conf"
    config.write_text("[global]\nindex-url = https://mirror.example/simple\n"
                      "[download]\nextra-index-url = file:///srv/a file:///srv/b\n")
    for name in [n for n in list(__import__("os").environ) if n.startswith("PIP_")]:
        monkeypatch.delenv(name)
    monkeypatch.setenv("PIP_CONFIG_FILE", str(config))
    monkeypatch.setenv("PIP_DEFAULT_TIMEOUT", "42")
    monkeypatch.setenv("PIP_FIND_LINKS", "/srv/wheels")
    options = fetch_deps.pip_options(fetch_deps.read_pip_config(sys.executable))
    sources = fetch_deps.sources_from_options(options, fetch_deps.pip_default_index(sys.executable))
    assert sources.indexes == ["https://mirror.example/simple", "file:///srv/a", "file:///srv/b"]
    assert sources.find_links == ["/srv/wheels"]
    assert sources.timeout == 42.0


@pytest.mark.parametrize("filename, matches", [
    ("pkg-1.0.tar.gz", True),
    ("PKG-1.0.tar.gz", True),
    ("pkg-1.0.zip", False),
    ("pkg-1.0-py3-none-any.whl", False),
    ("pkg-1.01.tar.gz", False),
    ("pkg-extra-1.0.tar.gz", False),
    ("tree_sitter_language_pack-0.7.4.tar.gz", "tree-sitter-language-pack 0.7.4"),
    ("tree-sitter-python-0.23.6.tar.gz", "tree-sitter-python 0.23.6"),
])
def test_is_archive_of(filename, matches):
    name, version = matches.split() if isinstance(matches, str) else ("pkg", "1.0")
    link = fetch_deps.Link("file:///x/" + filename, filename, None)
    assert fetch_deps.is_archive_of(link, fetch_deps.Package(name, version, SHA, ["x"])) == bool(matches)


@pytest.mark.parametrize("url, trusted, secure", [
    ("https://index.example/simple", [], True),
    ("file:///opt/pypi/simple", [], True),
    ("/opt/wheels", [], True),
    ("http://localhost:8080/simple", [], True),
    ("http://127.0.0.1/simple", [], True),
    ("http://mirror.example/simple", [], False),
    ("http://mirror.example/simple", ["mirror.example"], True),
    ("http://mirror.example:8080/simple", ["mirror.example:8080"], True),
    ("http://mirror.example:8080/simple", ["mirror.example:9090"], False),
])
def test_plain_http_only_for_local_or_trusted_hosts(url, trusted, secure):
    assert fetch_deps.is_secure_origin(url, fetch_deps.Sources(trusted_hosts=trusted)) == secure


def write_index_page(index: Path, name: str, hrefs: list[str]) -> None:
    page = index / name
    page.mkdir(parents=True)
    anchors = "".join(f'<a href="{href}">{href.split("#")[0].rsplit("/", 1)[-1]}</a>\n' for href in hrefs)
    (page / "index.html").write_text(f"<!DOCTYPE html><html><body>\n{anchors}</body></html>\n")


def test_fetch_searches_every_location_and_takes_only_the_pinned_archive(tmp_path):
    good = make_archive(tmp_path / "files" / "pkg-1.0.tar.gz", {"src/parser.c": b"good"})
    decoy = make_archive(tmp_path / "decoy" / "pkg-1.0.tar.gz", {"src/parser.c": b"evil"})
    sha = hashlib.sha256(good.read_bytes()).hexdigest()
    decoy_sha = hashlib.sha256(decoy.read_bytes()).hexdigest()
    # First index: states another hash; second: no hash, wrong bytes; third:
    # the real archive under a relative link.
    write_index_page(tmp_path / "one", "pkg", [f"{decoy.as_uri()}#sha256={decoy_sha}"])
    write_index_page(tmp_path / "two", "pkg", [decoy.as_uri()])
    write_index_page(tmp_path / "three", "pkg", ["../../files/pkg-1.0.tar.gz"])
    sources = fetch_deps.Sources(
        find_links=[str(tmp_path / "no-such-dir")],
        indexes=[(tmp_path / "missing").as_uri()] + [(tmp_path / n).as_uri() for n in ("one", "two", "three")])
    cache = tmp_path / "cache"
    cache.mkdir()
    pinned = fetch_deps.Package("pkg", "1.0", sha, ["src/parser.c"])
    fetch_deps.fetch(pinned, cache, fetch_deps.Fetcher(sources))
    assert (cache / "pkg-1.0/src/parser.c").read_bytes() == b"good"

    # Only decoys left: the error names every place searched and every refusal.
    sources.indexes = sources.indexes[:3]
    with pytest.raises(fetch_deps.FetchError) as error:
        fetch_deps.fetch(fetch_deps.Package("pkg", "1.0", sha, ["src/parser.c"]),
                         tmp_path / "cache", fetch_deps.Fetcher(sources))
    message = str(error.value)
    assert f"no pkg-1.0.tar.gz with sha256 {sha}" in message
    assert f"sha256 {decoy_sha} differs from the lock" in message
    assert f"sha256 mismatch: lock has {sha}, the archive has {decoy_sha}" in message
    assert "no-such-dir does not exist" in message


def test_find_links_directory_is_listed(tmp_path):
    wheels = tmp_path / "wheels"
    archive = make_archive(wheels / "pkg-1.0.tar.gz", {"LICENSE": b"MIT"})
    (wheels / "pkg-1.0-py3-none-any.whl").write_bytes(b"not an sdist")
    pinned = fetch_deps.Package("pkg", "1.0", hashlib.sha256(archive.read_bytes()).hexdigest(), ["LICENSE"])
    fetcher = fetch_deps.Fetcher(fetch_deps.Sources(find_links=[str(wheels)], indexes=[]))
    path = fetch_deps.download(pinned, tmp_path, fetcher)
    assert path.read_bytes() == archive.read_bytes()


class IndexServer:
    """A local index: JSON simple pages on request, archives behind a redirect."""

    def __init__(self, files: dict[str, bytes], password: str | None = None):
        import http.server
        import threading
        server = self
        self.files, self.password, self.requests = files, password, []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                server.requests.append((self.path, self.headers.get("Authorization"),
                                        self.headers.get("Accept")))
                if server.password and self.path.startswith("/simple/"):
                    token = base64.b64encode(f"user:{server.password}".encode()).decode()
                    if self.headers.get("Authorization") != f"Basic {token}":
                        self.send_response(401)
                        self.end_headers()
                        return
                if self.path.startswith("/simple/pkg/"):
                    body = json.dumps({"meta": {"api-version": "1.0"}, "name": "pkg", "files": [
                        {"filename": name, "url": f"/redirect/{name}",
                         "hashes": {"sha256": hashlib.sha256(data).hexdigest()}}
                        for name, data in server.files.items()]}).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/vnd.pypi.simple.v1+json")
                elif self.path.startswith("/redirect/"):
                    self.send_response(302)
                    self.send_header("Location", f"{server.other}/files/{self.path.rsplit('/', 1)[1]}")
                    self.end_headers()
                    return
                elif self.path.startswith("/files/") and self.path[7:] in server.files:
                    body = server.files[self.path[7:]]
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                else:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        # Redirects go to the same server under another host name.
        self.other = f"http://localhost:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def test_http_index_with_json_page_and_credentials(tmp_path):
    archive = make_archive(tmp_path / "a.tar.gz", {"LICENSE": b"MIT"})
    data = archive.read_bytes()
    server = IndexServer({"pkg-1.0.tar.gz": data}, password="s3cret")
    try:
        pinned = fetch_deps.Package("pkg", "1.0", hashlib.sha256(data).hexdigest(), ["LICENSE"])
        index = server.url.replace("http://", "http://user:s3cret@") + "/simple"
        fetcher = fetch_deps.Fetcher(fetch_deps.Sources(indexes=[index], retries=0, timeout=10))
        assert fetch_deps.download(pinned, tmp_path, fetcher).read_bytes() == data
        page, redirect, file = server.requests
        assert page[0] == "/simple/pkg/" and page[1] is not None
        assert page[2].startswith("application/vnd.pypi.simple.v1+json")
        assert redirect[0] == "/redirect/pkg-1.0.tar.gz"
        # The redirect leads to another host: the password does not follow.
        assert file == ("/files/pkg-1.0.tar.gz", None, None)

        # A wrong password: the error says where, without the password.
        wrong = fetch_deps.Fetcher(fetch_deps.Sources(
            indexes=[server.url.replace("http://", "http://user:wrong@") + "/simple"], retries=0))
        with pytest.raises(fetch_deps.FetchError) as error:
            fetch_deps.download(pinned, tmp_path, wrong)
        assert "401" in str(error.value) and "wrong" not in str(error.value)
        assert f"http://****@127.0.0.1:{server.httpd.server_address[1]}/simple" in str(error.value)
    finally:
        server.close()
