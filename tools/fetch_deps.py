#!/usr/bin/env python3
"""Fetch the pinned C sources listed in deps.lock into a cache.

For every package of the lock file this tool makes sure that
<cache>/<name>-<version>/ holds the listed files of the package's source
distribution, verified against the pinned sha256. Missing packages are
looked up on the package indexes and find-links locations of the user's own
pip configuration, downloaded, checked, and unpacked; nothing of an archive
is ever run. Packages already in the cache are reused without touching the
network.

A package may carry patches kept in this repository: unified diffs that this
tool applies itself, exactly (no fuzz, no offsets), to the unpacked files
after the archive's sha256 is checked; the lock pins the sha256 of every file
they change, checked after they are applied. Such a package is cached in
<cache>/<name>-<version>+patched.<hash of its patches>/, apart from the
unpatched release.

The cache defaults to ~/.cache/tarnwick/deps and can be moved with the
environment variable TARNWICK_DEPS_CACHE. Standard library only.
"""

from __future__ import annotations

import argparse
import ast
import base64
import contextlib
import fcntl
import hashlib
import html.parser
import json
import netrc
import os
import re
import shutil
import ssl
import subprocess
import sys
import tarfile
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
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
class Patch:
    path: str  # as the lock names it, relative to the lock's directory
    data: bytes | None = None  # read by read_patches

    @property
    def sha256(self) -> str:
        if self.data is None:
            raise FetchError(f"patch {self.path} was not read")
        return hashlib.sha256(self.data).hexdigest()


@dataclass
class Package:
    name: str
    version: str
    sha256: str = ""
    extract: list[str] = field(default_factory=list)
    line: int = 0
    patches: list[Patch] = field(default_factory=list)
    patched: dict[str, str] = field(default_factory=dict)  # file -> sha256 after the patches

    @property
    def key(self) -> str:
        """The cache folder's name; a patched package never shares the release's."""
        base = f"{self.name}-{self.version}"
        if not self.patches:
            return base
        digest = hashlib.sha256("".join(p.sha256 for p in self.patches).encode()).hexdigest()
        return f"{base}+patched.{digest[:16]}"

    def stamp_text(self) -> str:
        lines = [f"sha256 {self.sha256}"] + [f"extract {p}" for p in sorted(self.extract)]
        lines += [f"patch {p.sha256}" for p in self.patches]
        lines += [f"patched {path} {sha}" for path, sha in sorted(self.patched.items())]
        return "\n".join(lines) + "\n"


def check_relative_path(text: str, where: str) -> str:
    path = PurePosixPath(text.rstrip("/"))
    if text.startswith("/") or not path.parts or ".." in path.parts or "\\" in text:
        raise FetchError(f"{where}: path must be relative without '..': {text!r}")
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
        elif keyword == "patch":
            if len(args) != 1:
                raise FetchError(f"{where}: expected 'patch PATH'")
            current.patches.append(Patch(check_relative_path(args[0], where)))
        elif keyword == "patched":
            if len(args) != 2 or not SHA256_RE.match(args[1]):
                raise FetchError(f"{where}: expected 'patched PATH' and 64 lower-case hex digits")
            path = check_relative_path(args[0], where)
            if path in current.patched:
                raise FetchError(f"{where}: {path} has two 'patched' lines")
            current.patched[path] = args[1]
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
        if bool(package.patches) != bool(package.patched):
            raise FetchError(f"{where}: package {package.name} needs both 'patch' and 'patched' "
                             "lines or neither")
        for path in sorted(package.patched):
            if path.endswith("/") or selected(path, package.extract) is None:
                raise FetchError(f"{where}: patched file {path} of {package.name} is not extracted")
    return packages


def read_patches(packages: list[Package], base: Path) -> None:
    """Reads every patch named in the lock (relative to base) and checks that
    the files it changes are exactly the package's 'patched' files."""
    for package in packages:
        changed: set[str] = set()
        for patch in package.patches:
            try:
                patch.data = (base / patch.path).read_bytes()
            except OSError as error:
                raise FetchError(f"{package.name}: cannot read patch {patch.path}: {error}") from None
            changed.update(file.path for file in parse_patch(patch))
        unpinned = sorted(changed - set(package.patched))
        if unpinned:
            raise FetchError(f"{package.name}: patch changes {', '.join(unpinned)}, "
                             "which has no 'patched' line")
        unchanged = sorted(set(package.patched) - changed)
        if unchanged:
            raise FetchError(f"{package.name}: 'patched' names {', '.join(unchanged)}, "
                             "which no patch changes")


def default_cache_dir() -> Path:
    override = os.environ.get("TARNWICK_DEPS_CACHE")
    if override:
        return Path(override).expanduser()
    return Path.home() / ".cache" / "tarnwick" / "deps"


def is_cached(package: Package, cache: Path) -> bool:
    folder = cache / package.key
    try:
        if (folder / STAMP_NAME).read_text(encoding="utf-8") != package.stamp_text():
            return False
        # The few patched files are checked again: a cached copy changed by
        # hand is fetched anew rather than built.
        return all(sha256_of(folder / path) == sha for path, sha in package.patched.items())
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


# --- where archives come from ------------------------------------------------
#
# pip cannot download a source distribution without preparing its metadata,
# which runs the archive's build code and first builds its build requirements
# (with --no-binary :all: even Cython, from source). So the tool only asks pip
# for its configuration and then reads the package indexes itself: the simple
# pages (PEP 503 HTML or PEP 691 JSON) of index-url and extra-index-url, and
# the find-links locations, exactly as pip would look them up. Nothing of an
# archive runs; its sha256 is checked before it is unpacked.

# pip's own default index, asked of pip itself so that no host is written here.
PIP_DEFAULT_INDEX_CODE = "from pip._internal.models.index import PyPI; print(PyPI.simple_url)"
SIMPLE_ACCEPT = ("application/vnd.pypi.simple.v1+json, "
                 "application/vnd.pypi.simple.v1+html;q=0.2, text/html;q=0.01")
PAGE_LIMIT = 64 << 20
ARCHIVE_LIMIT = 1 << 30
# pip reads these keys; later sections override earlier ones, as in pip.
CONFIG_SECTIONS = ("global", "download", ":env:")
LOCAL_HOSTS = ("localhost", "127.0.0.1", "::1")


@dataclass
class Sources:
    """The places and network settings pip itself would use."""
    find_links: list[str] = field(default_factory=list)
    indexes: list[str] = field(default_factory=list)
    cert: str | None = None
    client_cert: str | None = None
    trusted_hosts: list[str] = field(default_factory=list)
    proxy: str | None = None
    timeout: float = 15.0
    retries: int = 5


@dataclass
class Link:
    url: str
    filename: str
    sha256: str | None  # as the page states it, when it does


def run_pip_query(python: str, args: list[str], what: str) -> str:
    result = subprocess.run([python, *args], env=pip_environment(),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        raise FetchError(f"cannot ask pip of {python} for {what} ({result.stderr.strip()}); "
                         "the pinned sources are found through pip's configuration, so that "
                         "interpreter needs pip")
    return result.stdout


def pip_default_index(python: str) -> str:
    """The index pip uses when its configuration names none."""
    return run_pip_query(python, ["-c", PIP_DEFAULT_INDEX_CODE], "its default index").strip()


def read_pip_config(python: str) -> dict[str, str]:
    """pip's configuration as `pip config list` shows it (files and PIP_*)."""
    output = run_pip_query(python, ["-m", "pip", "config", "list"], "its configuration")
    config = {}
    for line in output.splitlines():
        key, sep, value = line.partition("=")
        if not sep:
            continue
        try:
            text = ast.literal_eval(value)
        except (ValueError, SyntaxError):
            continue
        if isinstance(text, str):
            config[key.strip()] = text
    return config


def pip_options(config: dict[str, str]) -> dict[str, str]:
    """The effective value of each option of `pip download`."""
    options: dict[str, str] = {}
    for section in CONFIG_SECTIONS:
        for key, value in config.items():
            name_section, _, name = key.partition(".")
            if name_section == section and value:
                options[name] = value
    return options


def is_true(text: str) -> bool:
    return text.strip().lower() in ("1", "y", "yes", "t", "true", "on")


def sources_from_options(options: dict[str, str], default_index: str) -> Sources:
    indexes = [] if is_true(options.get("no-index", "0")) else [options.get("index-url", default_index)]
    indexes += options.get("extra-index-url", "").split()
    sources = Sources(find_links=options.get("find-links", "").split(), indexes=indexes,
                      cert=options.get("cert"), client_cert=options.get("client-cert"),
                      trusted_hosts=options.get("trusted-host", "").split(),
                      proxy=options.get("proxy"))
    with contextlib.suppress(ValueError):
        sources.timeout = float(options.get("default-timeout", sources.timeout))
    with contextlib.suppress(ValueError):
        sources.retries = max(0, int(options.get("retries", sources.retries)))
    return sources


def canonical_name(name: str) -> str:
    return re.sub(r"[-_.]+", "-", name).lower()


def redacted(url: str) -> str:
    """The URL without any user name or password, for messages."""
    parts = urllib.parse.urlsplit(url)
    if "@" not in parts.netloc:
        return url
    return urllib.parse.urlunsplit(parts._replace(netloc="****@" + parts.netloc.rpartition("@")[2]))


def without_userinfo(url: str) -> tuple[str, tuple[str, str] | None]:
    parts = urllib.parse.urlsplit(url)
    if "@" not in parts.netloc:
        return url, None
    userinfo, _, host = parts.netloc.rpartition("@")
    user, _, password = userinfo.partition(":")
    credentials = (urllib.parse.unquote(user), urllib.parse.unquote(password))
    return urllib.parse.urlunsplit(parts._replace(netloc=host)), credentials


def host_of(url: str) -> tuple[str, str]:
    """(host, host:port) of a URL, lower case."""
    parts = urllib.parse.urlsplit(url)
    host = (parts.hostname or "").lower()
    return host, f"{host}:{parts.port}" if parts.port else host


def is_trusted(url: str, sources: Sources) -> bool:
    host, host_port = host_of(url)
    return host in sources.trusted_hosts or host_port in sources.trusted_hosts


def is_secure_origin(url: str, sources: Sources) -> bool:
    # pip ignores plain-HTTP locations unless they are local or trusted; a
    # find-links entry without a scheme is a local path.
    if "://" not in url:
        return True
    scheme = urllib.parse.urlsplit(url).scheme
    return scheme in ("https", "file") or host_of(url)[0] in LOCAL_HOSTS or is_trusted(url, sources)


class Fetcher:
    """Reads pages and archives over file:, http: and https: with pip's settings."""

    def __init__(self, sources: Sources):
        self.sources = sources
        # Hosts that could not be reached are not tried again in this run.
        self.unreachable: set[str] = set()
        self.credentials: dict[str, tuple[str, str]] = {}
        for location in sources.indexes + sources.find_links:
            _, credentials = without_userinfo(location)
            if credentials:
                self.credentials.setdefault(host_of(location)[1], credentials)
        handlers: list[urllib.request.BaseHandler] = [
            urllib.request.HTTPSHandler(context=self._context(verify=True))]
        if sources.proxy:
            handlers.append(urllib.request.ProxyHandler({"http": sources.proxy, "https": sources.proxy}))
        self.opener = urllib.request.build_opener(*handlers)
        self.trusted_opener = urllib.request.build_opener(
            urllib.request.HTTPSHandler(context=self._context(verify=False)), *handlers[1:])

    def _context(self, verify: bool) -> ssl.SSLContext:
        cert = self.sources.cert
        try:
            if cert and os.path.isdir(cert):
                context = ssl.create_default_context(capath=cert)
            else:
                context = ssl.create_default_context(cafile=cert)
            if self.sources.client_cert:
                context.load_cert_chain(self.sources.client_cert)
        except (OSError, ssl.SSLError) as error:
            raise FetchError(f"cannot use pip's cert or client-cert setting: {error}") from None
        if not verify:
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
        return context

    def _request(self, url: str, accept: str | None) -> urllib.request.Request:
        plain, credentials = without_userinfo(url)
        request = urllib.request.Request(plain, headers={"User-Agent": "tarnwick-fetch-deps"})
        if accept:
            request.add_header("Accept", accept)
        credentials = credentials or self.credentials.get(host_of(url)[1]) or netrc_credentials(url)
        if credentials:
            token = base64.b64encode(f"{credentials[0]}:{credentials[1]}".encode()).decode()
            # Unredirected: a redirect to another host must not carry the password.
            request.add_unredirected_header("Authorization", f"Basic {token}")
        return request

    def open(self, url: str, accept: str | None = None):
        """An open response for an http(s) URL, retried like pip on failures."""
        host = host_of(url)[1]
        if host in self.unreachable:
            raise FetchError(f"{host} could not be reached before")
        opener = self.trusted_opener if is_trusted(url, self.sources) else self.opener
        for attempt in range(self.sources.retries + 1):
            try:
                return opener.open(self._request(url, accept), timeout=self.sources.timeout)
            except urllib.error.HTTPError as error:
                if error.code < 500 or attempt == self.sources.retries:
                    raise
            except OSError:  # URLError, timeouts, refused connections
                if attempt == self.sources.retries:
                    self.unreachable.add(host)
                    raise
            time.sleep(0.25 * 2 ** attempt)
        raise AssertionError("unreachable")

    def read_page(self, url: str) -> tuple[bytes, str, str]:
        """(body, content type, URL that relative links resolve against)."""
        if urllib.parse.urlsplit(url).scheme == "file":
            path = Path(urllib.request.url2pathname(urllib.parse.urlsplit(url).path))
            if path.is_dir():
                url = urllib.parse.urljoin(url if url.endswith("/") else url + "/", "index.html")
                path = path / "index.html"
            return read_limited(path.open("rb"), PAGE_LIMIT, url), "text/html", url
        with self.open(url, SIMPLE_ACCEPT) as response:
            content_type = response.headers.get("Content-Type", "text/html")
            return read_limited(response, PAGE_LIMIT, url), content_type, response.geturl()

    def save(self, url: str, target: Path) -> str:
        """Copies url to target and returns the sha256 of what it wrote."""
        digest = hashlib.sha256()
        if urllib.parse.urlsplit(url).scheme == "file":
            source = Path(urllib.request.url2pathname(urllib.parse.urlsplit(url).path)).open("rb")
        else:
            source = self.open(url)
        written = 0
        with source, target.open("wb") as out:
            for block in iter(lambda: source.read(1 << 20), b""):
                written += len(block)
                if written > ARCHIVE_LIMIT:
                    raise FetchError(f"{redacted(url)}: archive larger than {ARCHIVE_LIMIT} bytes")
                digest.update(block)
                out.write(block)
        return digest.hexdigest()


def netrc_credentials(url: str) -> tuple[str, str] | None:
    with contextlib.suppress(OSError, netrc.NetrcParseError):
        entry = netrc.netrc().authenticators(host_of(url)[0])
        if entry:
            return entry[0], entry[2] or ""
    return None


def read_limited(stream, limit: int, url: str) -> bytes:
    with stream:
        data = stream.read(limit + 1)
    if len(data) > limit:
        raise FetchError(f"{redacted(url)}: page larger than {limit} bytes")
    return data


class AnchorParser(html.parser.HTMLParser):
    def __init__(self, base: str):
        super().__init__()
        self.base = base
        self.hrefs: list[str] = []

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if tag == "base" and values.get("href") and len(self.hrefs) == 0:
            self.base = urllib.parse.urljoin(self.base, values["href"])
        elif tag == "a" and values.get("href"):
            self.hrefs.append(urllib.parse.urljoin(self.base, values["href"]))


def link_from_url(url: str, filename: str | None = None, sha256: str | None = None) -> Link:
    parts = urllib.parse.urlsplit(url)
    if sha256 is None:
        fragment = urllib.parse.parse_qs(parts.fragment)
        sha256 = fragment.get("sha256", [None])[0]
    if filename is None:
        filename = urllib.parse.unquote(parts.path.rsplit("/", 1)[-1])
    return Link(urllib.parse.urlunsplit(parts._replace(fragment="")), filename,
                sha256.lower() if sha256 else None)


def links_of_page(body: bytes, content_type: str, url: str) -> list[Link]:
    if content_type.split(";")[0].strip() == "application/vnd.pypi.simple.v1+json":
        try:
            files = json.loads(body).get("files", [])
        except (ValueError, AttributeError) as error:
            raise FetchError(f"{redacted(url)}: unreadable JSON page: {error}") from None
        return [link_from_url(urllib.parse.urljoin(url, f["url"]), f.get("filename"),
                              (f.get("hashes") or {}).get("sha256"))
                for f in files if isinstance(f, dict) and isinstance(f.get("url"), str)]
    parser = AnchorParser(url)
    parser.feed(body.decode("utf-8", "replace"))
    return [link_from_url(href) for href in parser.hrefs]


def is_archive_of(link: Link, package: Package) -> bool:
    if not link.filename.endswith(".tar.gz"):
        return False
    name, _, version = link.filename[:-len(".tar.gz")].rpartition("-")
    return canonical_name(name) == canonical_name(package.name) and version == package.version


def links_in(location: str, package: Package, fetcher: Fetcher, find_links: bool) -> list[Link]:
    """Links of one index (its page for the package) or one find-links entry."""
    if find_links and "://" not in location:
        path = Path(location).expanduser()
        if path.is_dir():
            return [link_from_url(p.resolve().as_uri()) for p in sorted(path.iterdir()) if p.is_file()]
        if path.is_file():
            return [link_from_url(path.resolve().as_uri())]
        raise FetchError(f"find-links location {location} does not exist")
    if find_links:
        scheme = urllib.parse.urlsplit(location).scheme
        local = Path(urllib.request.url2pathname(urllib.parse.urlsplit(location).path))
        if scheme == "file" and local.is_dir() and not (local / "index.html").exists():
            return links_in(str(local), package, fetcher, True)
        page = location
    else:
        page = location.rstrip("/") + "/" + canonical_name(package.name) + "/"
    return links_of_page(*fetcher.read_page(page))


def download(package: Package, work: Path, fetcher: Fetcher) -> Path:
    """Finds the pinned source archive of package and saves it into work/."""
    sources = fetcher.sources
    wanted = f"{package.name}-{package.version}.tar.gz"
    problems: list[str] = []
    locations = [(location, True) for location in sources.find_links] + \
                [(location, False) for location in sources.indexes]
    target = work / f"{package.key}.tar.gz"
    for location, find_links in locations:
        if not is_secure_origin(location, sources):
            problems.append(f"{redacted(location)}: plain HTTP and not a trusted host, ignored as pip does")
            continue
        try:
            links = [link for link in links_in(location, package, fetcher, find_links)
                     if is_archive_of(link, package)]
        except urllib.error.HTTPError as error:
            if error.code != 404:
                problems.append(f"{redacted(location)}: {error}")
            continue
        except (FetchError, OSError, ValueError) as error:
            problems.append(f"{redacted(location)}: {error}")
            continue
        for link in links:
            if link.sha256 and link.sha256 != package.sha256:
                problems.append(f"{redacted(link.url)}: sha256 {link.sha256} differs from the lock")
                continue
            if not is_secure_origin(link.url, sources):
                problems.append(f"{redacted(link.url)}: plain HTTP and not a trusted host, ignored as pip does")
                continue
            try:
                actual = fetcher.save(link.url, target)
            except (FetchError, OSError, ValueError) as error:
                problems.append(f"{redacted(link.url)}: {error}")
                continue
            if actual == package.sha256:
                return target
            problems.append(f"{redacted(link.url)}: sha256 mismatch: lock has {package.sha256}, "
                            f"the archive has {actual}")
    target.unlink(missing_ok=True)
    searched = ", ".join(redacted(location) for location, _ in locations) or "no location (no-index)"
    details = "".join(f"\n  {problem}" for problem in problems)
    raise FetchError(f"{package.key}: no {wanted} with sha256 {package.sha256} "
                     f"in {searched}{details}")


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


# --- patches ------------------------------------------------------------------
#
# A plain unified diff (as `diff -u` or `git diff` write it), applied here
# rather than by any program: paths may carry git's a/ and b/ prefixes, and
# every hunk must match the pinned file exactly where it says, since the
# file's content is fixed by the archive's sha256. Text before the first
# "--- " line is the patch's description. A patch only changes files; it
# neither creates nor removes one.

HUNK_RE = re.compile(rb"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")


@dataclass
class Hunk:
    old_start: int
    old: list[bytes]  # the lines it replaces (context and removed), with their ends
    new: list[bytes]  # the lines it puts in their place (context and added)


@dataclass
class FilePatch:
    path: str
    hunks: list[Hunk]


def patch_lines(data: bytes) -> list[bytes]:
    """The lines of data split at line feeds, as diff splits them, each with
    its line feed (the last may lack one)."""
    lines = [line + b"\n" for line in data.split(b"\n")]
    lines[-1] = lines[-1][:-1]
    return lines if lines[-1] else lines[:-1]


def diff_path(line: bytes, prefix: bytes, where: str) -> str:
    name = line[4:].split(b"\t", 1)[0].rstrip(b"\r\n").decode("utf-8", "replace")
    if name == "/dev/null":
        raise FetchError(f"{where}: a patch may only change files, not create or remove them")
    if name.startswith(prefix.decode()):
        name = name[len(prefix):]
    return check_relative_path(name, where)


def without_line_feed(line: bytes) -> bytes:
    return line[:-1] if line.endswith(b"\n") else line


def parse_hunk(lines: list[bytes], index: int, where: str) -> tuple[Hunk, int]:
    match = HUNK_RE.match(lines[index])
    old_count = int(match.group(2) or b"1")
    new_count = int(match.group(4) or b"1")
    hunk = Hunk(int(match.group(1)), [], [])
    if old_count and hunk.old_start < 1:
        raise FetchError(f"{where}: hunk names line 0")
    index += 1
    while len(hunk.old) < old_count or len(hunk.new) < new_count:
        if index >= len(lines):
            raise FetchError(f"{where}: hunk at line {hunk.old_start} ends early")
        line = lines[index]
        kind, text = line[:1], line[1:]
        if line in (b"\n", b"\r\n"):  # an empty context line whose space an editor dropped
            kind, text = b" ", line
        if kind == b" ":
            hunk.old.append(text)
            hunk.new.append(text)
        elif kind == b"-":
            hunk.old.append(text)
        elif kind == b"+":
            hunk.new.append(text)
        else:
            raise FetchError(f"{where}: unexpected line in hunk at line {hunk.old_start}: {line[:40]!r}")
        index += 1
        # "\ No newline at end of file" belongs to the line just read.
        if index < len(lines) and lines[index].startswith(b"\\"):
            if kind in (b" ", b"-"):
                hunk.old[-1] = without_line_feed(hunk.old[-1])
            if kind in (b" ", b"+"):
                hunk.new[-1] = without_line_feed(hunk.new[-1])
            index += 1
    if len(hunk.old) != old_count or len(hunk.new) != new_count:
        raise FetchError(f"{where}: hunk at line {hunk.old_start} has the wrong number of lines")
    return hunk, index


def parse_patch(patch: Patch) -> list[FilePatch]:
    where = f"patch {patch.path}"
    lines = patch_lines(patch.data or b"")
    files: list[FilePatch] = []
    index = 0
    while index < len(lines):
        line = lines[index]
        if line.startswith(b"--- ") and index + 1 < len(lines) and lines[index + 1].startswith(b"+++ "):
            old_path = diff_path(line, b"a/", where)
            new_path = diff_path(lines[index + 1], b"b/", where)
            if old_path != new_path:
                raise FetchError(f"{where}: renames {old_path} to {new_path}; only changes are allowed")
            files.append(FilePatch(new_path, []))
            index += 2
        elif HUNK_RE.match(line):
            if not files:
                raise FetchError(f"{where}: hunk before any file header")
            hunk, index = parse_hunk(lines, index, f"{where}, {files[-1].path}")
            files[-1].hunks.append(hunk)
        elif files and line.strip() and not line.startswith((b"diff ", b"index ")):
            raise FetchError(f"{where}: unexpected line between hunks: {line[:40]!r}")
        else:
            index += 1
    if not files or any(not file.hunks for file in files):
        raise FetchError(f"{where}: no hunks")
    if len({file.path for file in files}) != len(files):
        raise FetchError(f"{where}: changes one file in two places; give each file one header")
    return files


def apply_hunks(data: bytes, file: FilePatch, where: str) -> bytes:
    lines = patch_lines(data)
    result: list[bytes] = []
    position = 0  # index into lines of the first line not yet copied
    for number, hunk in enumerate(file.hunks, start=1):
        # A hunk that only adds lines names the line after which they go.
        start = hunk.old_start - 1 if hunk.old else hunk.old_start
        if start < position:
            raise FetchError(f"{where}: hunk {number} overlaps the one before it")
        found = lines[start:start + len(hunk.old)]
        if found != hunk.old:
            mismatch = next((i for i, (a, b) in enumerate(zip(found, hunk.old)) if a != b), len(found))
            expected = hunk.old[mismatch] if mismatch < len(hunk.old) else b""
            actual = found[mismatch] if mismatch < len(found) else b"<end of file>"
            raise FetchError(f"{where}: hunk {number} does not apply at line {start + mismatch + 1}: "
                             f"expected {expected!r}, found {actual!r}")
        result += lines[position:start] + hunk.new
        position = start + len(hunk.old)
    return b"".join(result + lines[position:])


def apply_patches(package: Package, staging: Path) -> None:
    """Applies the package's patches to its unpacked files, then checks each
    patched file against the sha256 the lock gives it."""
    for patch in package.patches:
        for file in parse_patch(patch):
            where = f"{package.key}: patch {patch.path} on {file.path}"
            target = staging / file.path
            if not target.is_file():
                raise FetchError(f"{where}: the file is not among the unpacked files")
            target.write_bytes(apply_hunks(target.read_bytes(), file, where))
    for path, expected in sorted(package.patched.items()):
        actual = sha256_of(staging / path)
        if actual != expected:
            raise FetchError(f"{package.key}: {path} after its patches has sha256 {actual}, "
                             f"the lock wants {expected}: a patch applied differently than pinned")


@contextlib.contextmanager
def cache_lock(cache: Path):
    """Serialises fetches of concurrent builds sharing one cache."""
    with (cache / ".lock").open("a") as handle:
        fcntl.flock(handle, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(handle, fcntl.LOCK_UN)


def fetch(package: Package, cache: Path, fetcher: Fetcher) -> None:
    with tempfile.TemporaryDirectory(prefix=f".{package.key}-", dir=cache) as temp:
        work = Path(temp)
        archive = download(package, work, fetcher)
        actual = sha256_of(archive)
        if actual != package.sha256:
            raise FetchError(f"{package.key}: sha256 mismatch: lock has {package.sha256}, "
                             f"downloaded {archive.name} has {actual}")
        staging = work / "unpacked"
        staging.mkdir()
        unpack(archive, package, staging)
        apply_patches(package, staging)
        (staging / STAMP_NAME).write_text(package.stamp_text(), encoding="utf-8")
        destination = cache / package.key
        if destination.exists():
            shutil.rmtree(destination)
        staging.rename(destination)


def cmake_identifier(name: str) -> str:
    return re.sub(r"[^A-Za-z0-9]", "_", name)


def write_cmake(path: Path, packages: list[Package], cache: Path, base: Path) -> None:
    lines = ["# Written by tools/fetch_deps.py: unpacked dependency directories."]
    stamps = []
    for package in packages:
        directory = (cache / package.key).as_posix()
        lines.append(f'set(TARNWICK_DEP_{cmake_identifier(package.name)} "{directory}")')
        stamps.append(f'"{directory}/{STAMP_NAME}"')
    lines.append(f"set(TARNWICK_DEP_STAMPS {' '.join(stamps)})")
    patches = [f'"{(base / patch.path).resolve().as_posix()}"' for package in packages
               for patch in package.patches]
    lines.append(f"set(TARNWICK_DEP_PATCHES {' '.join(patches)})")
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
                        help="interpreter whose pip configuration names the indexes")
    parser.add_argument("--cmake-out", type=Path, default=None,
                        help="write the unpacked directories as CMake variables to this file")
    args = parser.parse_args(argv)

    try:
        packages = parse_lock(args.lock.read_text(encoding="utf-8"), str(args.lock))
        read_patches(packages, args.lock.resolve().parent)
        cache = (args.cache or default_cache_dir()).expanduser().resolve()
        cache.mkdir(parents=True, exist_ok=True)
        missing = [p for p in packages if not is_cached(p, cache)]
        if missing:
            options = pip_options(read_pip_config(args.python))
            fetcher = Fetcher(sources_from_options(options, pip_default_index(args.python)))
            with cache_lock(cache):
                for package in missing:
                    if is_cached(package, cache):  # another build got there first
                        continue
                    print(f"fetch_deps: fetching {package.key}", file=sys.stderr, flush=True)
                    fetch(package, cache, fetcher)
        if args.cmake_out is not None:
            write_cmake(args.cmake_out, packages, cache, args.lock.resolve().parent)
    except (FetchError, OSError, tarfile.TarError) as error:
        print(f"fetch_deps: error: {error}", file=sys.stderr)
        return 1
    print(cache)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
