#!/usr/bin/env python3
"""Speed and memory benchmark of tarnwick_py; prints one table.

    pip install .                      # the module under test
    python bench/run.py --size large   # or small / medium
    # or, leaving the installed module alone:
    pip install . --target /tmp/tarnwick-module
    python bench/run.py --size large --module-dir /tmp/tarnwick-module

Builds the C++ benchmark programs (CMake option TARNWICK_BUILD_BENCH), a
corpus of real code (bench/make_corpus.py) and a synthetic graph store, then
measures, each build or load in a child process of its own:

  floor       tarnwick_floor_parse: read and parse every selected file, one thread
  extractors  tarnwick_extractor_share: the code extractors alone on every parsed
              code file (the parse itself not timed), one thread
  scaling     tarnwick_extractor_scaling: the GraphQL operation scan on 5 MB of
              "request(" lines and on twice that (linear: ratio near 2)
  full build  generate(corpus, incremental=False) with VESK_NO_PERSIST=1, and
              dropping the graph it returns (its teardown is part of a build)
  hostile     the same full build of one generated broken Clojure file whose
              syntax tree is one flat error node holding every definition
  linking     the same full build of 6,000 Rust modules each importing a
              6,000-function prelude with a glob, and of a chain of 8,000
              Solidity contracts each emitting an event of the first; the
              glob build's max RSS against that of the same modules
              importing their function by name
  incremental generate(corpus) and dropping the graph: with nothing changed
              since the last one, with one .py file changed, with ten changed
              (each edit appends a function; the files are restored after the
              build, and again at the next start if a run was killed), and
              with one changed after a pause of a few seconds, when the disk
              has written out what the builds before left (what a user who
              edits a file and rebuilds meets)
  load        load_from_gmap of the saved graph
  memory      max RSS of the full-build process per byte of source walked, and
              of the first incremental build (writes the parse cache and
              saves the graph store)
  queries     activate, blast_radius, cross_stack_trace, dense_text and
              nodes_json on the synthetic graph (first call after the load,
              then a second call)
  resolvers   tarnwick_bench_resolvers: the cross-stack resolvers' share of a
              build of several copies of a synthetic polyglot repository
              (bench/make_polyglot.py), as generate_many builds them

Three rounds at every size: a round times the floor, the extractors and each
build and load row once, one after the other, and every ratio divides two
timings of one round. A ratio row shows the median over the rounds and the
lowest and highest, so the table says what a second run is likely to show;
load on the machine that comes and goes between rounds moves both sides of
a ratio alike. The rows measured on the corpus (the extractors, builds,
loads and memory) are held to their targets on the medium and large
corpora only: on the small one what any build costs whatever its input (the
interpreter alone is most of the peak memory) is most of each figure, so
they print as information there; the query, scaling, broken-file and
resolver rows are held to theirs at every size.

Exit status 0 even when a target is missed (the table says MISSED); 1 when a
program crashes or fails. A function the module does not offer yet
(NotImplementedError) shows as "n/a".
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import textwrap
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

SIZES = {
    # corpus bytes, synthetic nodes (= edges), rounds (each round times every
    # build row once, one after the other; a ratio is taken within a round)
    "small": (2_000_000, 20_000, 3),
    "medium": (20_000_000, 1_000_000, 3),
    "large": (210_000_000, 1_000_000, 3),
}

# The targets of the rows measured on the corpus hold for the medium and
# large corpora. On the small one (2 MB) what every build or process costs
# whatever its input is most of each figure: the interpreter alone is most of
# a build's peak memory, and a load or a no-change build is a few hundredths
# of a second. Those rows only inform there.
CORPUS_TARGET_SIZES = {"medium", "large"}

# Synthetic polyglot repository of the resolver row: units per copy, copies.
POLYGLOT = {
    "small": (1000, 4),
    "medium": (2500, 4),
    "large": (2500, 6),
}

MB = 1_000_000


class BenchFailure(Exception):
    pass


@dataclass
class Row:
    metric: str
    value: str
    target: str = ""
    status: str = "info"


def run_checked(cmd: list[str], **kwargs) -> subprocess.CompletedProcess:
    result = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise BenchFailure(f"{' '.join(cmd)} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


BENCH_TARGETS = ["tarnwick_floor_parse", "tarnwick_synthetic_gmap", "tarnwick_bench_resolvers",
                 "tarnwick_extractor_share", "tarnwick_extractor_scaling"]


def build_programs(build_dir: Path, jobs: int, targets: list[str] = BENCH_TARGETS) -> Path:
    run_checked(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DTARNWICK_BUILD_BENCH=ON", "-DTARNWICK_BUILD_MODULE=OFF"])
    run_checked(["cmake", "--build", str(build_dir), "-j", str(jobs), "--target", *targets])
    return build_dir / "bench"


def prepare_corpus(work: Path, size_bytes: int) -> Path:
    corpus = work / "corpus"
    stamp = work / "corpus.bytes"
    if corpus.is_dir() and stamp.is_file() and stamp.read_text() == str(size_bytes):
        return corpus
    stamp.unlink(missing_ok=True)
    run_checked([sys.executable, str(ROOT / "bench" / "make_corpus.py"), str(corpus), "--bytes", str(size_bytes)])
    stamp.write_text(str(size_bytes))
    return corpus


def parse_fields(text: str) -> dict[str, float]:
    """The numbers of a line of key=value fields."""
    fields = dict(part.split("=", 1) for part in text.split())
    return {key: float(value) for key, value in fields.items()}


def run_floor(programs: Path, corpus: Path) -> dict[str, float]:
    result = run_checked([str(programs / "tarnwick_floor_parse"), str(corpus)])
    return parse_fields(result.stdout.strip().splitlines()[-1])


def run_extractor_share(programs: Path, corpus: Path) -> dict[str, float]:
    result = run_checked([str(programs / "tarnwick_extractor_share"), str(corpus)])
    return parse_fields(result.stdout.strip().splitlines()[-1])


# Child programs: each prints one JSON object as its last stdout line.
CHILD_PRELUDE = textwrap.dedent("""
    import json, sys, time
    import tarnwick_py

    def timed(fn, *args, **kwargs):
        start = time.perf_counter()
        try:
            value = fn(*args, **kwargs)
        except NotImplementedError as error:
            return None, str(error)
        return time.perf_counter() - start, value
""")

# A build's time is generate() plus dropping the graph it returned: freeing
# the graph is work the build causes. Counting nodes and saving the store
# happen between the two spans and are not timed.
CHILD_BUILD = CHILD_PRELUDE + textwrap.dedent("""
    corpus, incremental = sys.argv[1], sys.argv[2] == "1"
    seconds, graph = timed(tarnwick_py.generate, corpus, incremental=incremental)
    out = {"seconds": seconds}
    if seconds is None:
        out["error"] = graph
    else:
        nodes = timed(graph.node_count)
        out["nodes"] = nodes[1] if nodes[0] is not None else None
        if len(sys.argv) > 3:
            saved = timed(graph.save_to, sys.argv[3])
            out["saved"] = saved[0] is not None
        start = time.perf_counter()
        del graph
        out["teardown"] = time.perf_counter() - start
        out["generate"] = seconds
        out["seconds"] = seconds + out["teardown"]
    print(json.dumps(out))
""")

CHILD_LOAD = CHILD_PRELUDE + textwrap.dedent("""
    seconds, graph = timed(tarnwick_py.load_from_gmap, sys.argv[1])
    print(json.dumps({"seconds": seconds} if seconds is not None else {"seconds": None, "error": graph}))
""")

CHILD_QUERIES = CHILD_PRELUDE + textwrap.dedent("""
    seconds, graph = timed(tarnwick_py.load_from_gmap, sys.argv[1])
    out = {"load": seconds}
    if seconds is not None:
        calls = [
            ("activate", lambda: graph.activate([1, 2, 3])),
            ("blast_radius", lambda: graph.blast_radius("m::f1")),
            ("cross_stack_trace", lambda: graph.cross_stack_trace("m::f1")),
            ("dense_text", graph.dense_text),
            ("nodes_json", graph.nodes_json),
        ]
        for name, call in calls:
            first = timed(call)
            second = timed(call) if first[0] is not None else (None, None)
            out[name] = [first[0], second[0]]
    print(json.dumps(out))
""")


def run_child(script: str, args: list[str], env: dict[str, str]) -> tuple[dict, int]:
    """Runs a Python child; returns its JSON output and its max RSS in bytes."""
    proc = subprocess.Popen([sys.executable, "-c", script, *args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    # wait4 gives this child's own resource usage (RUSAGE_CHILDREN would
    # mix in every earlier child).
    _, status, usage = os.wait4(proc.pid, 0)
    stdout = proc.stdout.read()
    stderr = proc.stderr.read()
    proc.stdout.close()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise BenchFailure(f"child {args} exited with {proc.returncode}:\n{stdout}{stderr[-4000:]}")
    max_rss = usage.ru_maxrss * 1024  # kilobytes on Linux
    return json.loads(stdout.strip().splitlines()[-1]), max_rss


# Edited files: copies of the originals (bytes and times) are kept under
# <work>/edit-backup while an edit is in place, so that a run stopped midway
# still leaves the corpus as it was at the next start.
EDIT_BACKUP = "edit-backup"
EDIT_TEXT = b"\ndef tarnwick_bench_edit():\n    return tarnwick_bench_edit()\n"
# Seconds the quiet-disk row waits before its build: past the kernel's usual
# write-back interval (5 s), so the disk is idle when the build starts.
QUIET_PAUSE = 8.0


def restore_edits(work: Path, corpus: Path) -> None:
    backup = work / EDIT_BACKUP
    manifest = backup / "manifest.json"
    if manifest.is_file():
        for name, rel in json.loads(manifest.read_text()).items():
            shutil.copy2(backup / name, corpus / rel)
    shutil.rmtree(backup, ignore_errors=True)


def edit_targets(corpus: Path, count: int) -> list[Path]:
    """count .py files spread evenly over the corpus, the same ones every run."""
    files = sorted(p for p in corpus.rglob("*.py") if ".ai" not in p.relative_to(corpus).parts)
    if len(files) < count:
        raise BenchFailure(f"the corpus has {len(files)} .py files; {count} are edited")
    step = len(files) // (count + 1)
    return files[step::step][:count] if step else files[:count]


def timed_edit_build(work: Path, corpus: Path, count: int, env: dict[str, str], pause: float = 0.0) -> float | None:
    """An incremental build after appending a function to count files (and
    waiting pause seconds); the files are restored afterwards and an untimed
    build brings the parse cache back to the unedited corpus."""
    targets = edit_targets(corpus, count)
    restore_edits(work, corpus)
    backup = work / EDIT_BACKUP
    backup.mkdir()
    try:
        names = {}
        for k, path in enumerate(targets):
            shutil.copy2(path, backup / str(k))
            names[str(k)] = str(path.relative_to(corpus))
        (backup / "manifest.json").write_text(json.dumps(names))
        for path in targets:
            with open(path, "ab") as out:
                out.write(EDIT_TEXT)
        seconds = run_child(CHILD_BUILD, [str(corpus), "1"], env)[0]["seconds"]
    finally:
        restore_edits(work, corpus)
    run_child(CHILD_BUILD, [str(corpus), "1"], env)
    return seconds


def build_detail(build: float | None, teardown: float | None) -> str:
    if build is None:
        return "n/a"
    return f"{build:.3f} s, teardown {teardown:.3f} s" if teardown is not None else f"{build:.3f} s"


def median(values: list[float]) -> float:
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def ratio_text(ratio: float, percent: bool) -> str:
    return f"{ratio * 100:.1f} %" if percent else f"{ratio:.2f}"


def ratio_row(metric: str, pairs: list[tuple[float | None, float | None]], limit: float | None, percent: bool,
              detail: str, size: str | None = None) -> Row:
    """A row dividing two timings taken in the same round, once per round:
    the median ratio, and with more than one round the lowest and highest
    (what a second run is likely to show). No limit: the row informs. A
    corpus row (size given) holds its limit only at the sizes the targets
    are for."""
    target = "" if limit is None else (f"≤ {limit * 100:g} %" if percent else f"≤ {limit}")
    if limit is not None and size is not None and size not in CORPUS_TARGET_SIZES:
        target += " (medium, large)"
        limit = None
    ratios = [n / d for n, d in pairs if n is not None and d is not None and d > 0]
    if not ratios:
        return Row(metric, "n/a", target, "n/a")
    middle = median(ratios)
    value = ratio_text(middle, percent)
    if len(ratios) > 1:
        value += (f" (median of {len(ratios)}, {ratio_text(min(ratios), percent)} to "
                  f"{ratio_text(max(ratios), percent)}; {detail})")
    else:
        value += f" ({detail})"
    if limit is None:
        return Row(metric, value, target)
    return Row(metric, value, target, "ok" if middle <= limit else "MISSED")


def memory_row(metric: str, size: str, peak: int | None, walked: float, detail: str) -> Row:
    target = "≤ 4×" if size in CORPUS_TARGET_SIZES else "≤ 4× (medium, large)"
    if peak is None:
        return Row(metric, "n/a", target, "n/a")
    ratio = peak / walked
    value = f"{ratio:.2f}× ({peak / MB:.0f} MB{detail})"
    if size not in CORPUS_TARGET_SIZES:
        return Row(metric, value, target, "info")
    return Row(metric, value, target, "ok" if ratio <= 4 else "MISSED")


def latency_row(name: str, nodes: int, times: list | None, limit: float) -> Row:
    metric = f"{name} ({nodes:,} nodes)"
    if not times or times[0] is None:
        return Row(metric, "n/a", f"< {limit:g} s", "n/a")
    first, second = times
    status = "ok" if max(first, second) < limit else "MISSED"
    return Row(metric, f"{first:.3f} s (again {second:.3f} s)", f"< {limit:g} s", status)


def seconds_text(value: float | None) -> str:
    return "n/a" if value is None else f"{value:.3f} s"


def min_time(runs: list[float | None]) -> float | None:
    done = [run for run in runs if run is not None]
    return min(done) if done else None


def median_time(runs: list[float | None]) -> float | None:
    done = [run for run in runs if run is not None]
    return median(done) if done else None


def measure(size: str, work: Path, build_dir: Path, jobs: int) -> list[Row]:
    corpus_bytes, synthetic_nodes, rounds = SIZES[size]
    programs = build_programs(build_dir, jobs)
    restore_edits(work, work / "corpus")
    corpus = prepare_corpus(work, corpus_bytes)
    env = dict(os.environ, VESK_NO_PERSIST="1")
    gmap = work / "gmap"
    shutil.rmtree(gmap, ignore_errors=True)

    # Each round times every row once, one right after the other, and each
    # ratio divides two timings of the same round: load on the machine that
    # comes and goes between rounds then moves both sides of a ratio alike,
    # where timing all floors first and all builds minutes later moved the
    # headline ratio by a third.
    run_floor(programs, corpus)  # warms the page cache
    timings: dict[str, list] = {name: [] for name in (
        "floor", "extractors", "full", "teardown", "no_change", "one_changed", "one_changed_quiet", "ten_changed",
        "load")}
    floor_run: dict[str, float] = {}
    nodes = None
    max_rss = 0
    first_cache_rss = None
    for round_index in range(rounds):
        floor_run = run_floor(programs, corpus)
        timings["floor"].append(floor_run["seconds"])
        timings["extractors"].append(run_extractor_share(programs, corpus)["seconds"])
        shutil.rmtree(corpus / ".ai", ignore_errors=True)
        build, rss = run_child(CHILD_BUILD, [str(corpus), "0"], env)
        max_rss = max(max_rss, rss)
        timings["full"].append(build["seconds"])
        timings["teardown"].append(build.get("teardown"))
        nodes = build.get("nodes", nodes)
        # A full build deletes the parse cache: the first incremental build
        # writes it again, untimed (in the first round it also saves the
        # store that the load row reads); the next ones are timed.
        warm_args = [str(corpus), "1"] + ([str(gmap)] if round_index == 0 else [])
        _, warm_rss = run_child(CHILD_BUILD, warm_args, env)
        if round_index == 0:
            first_cache_rss = warm_rss
        timings["no_change"].append(run_child(CHILD_BUILD, [str(corpus), "1"], env)[0]["seconds"])
        timings["one_changed"].append(timed_edit_build(work, corpus, 1, env))
        timings["ten_changed"].append(timed_edit_build(work, corpus, 10, env))
        timings["one_changed_quiet"].append(timed_edit_build(work, corpus, 1, env, QUIET_PAUSE))
        load = None
        if (gmap / "manifest.json").is_file():
            load = run_child(CHILD_LOAD, [str(gmap)], env)[0]["seconds"]
        timings["load"].append(load)

    def pairs(numerator: str, denominator: str) -> list[tuple[float | None, float | None]]:
        return list(zip(timings[numerator], timings[denominator]))

    floor = median_time(timings["floor"])
    walked = floor_run["bytes"]
    full = median_time(timings["full"])
    rows = [Row("floor: read + parse, one thread",
                f"{floor:.3f} s, median of {rounds} ({int(floor_run['files'])} files, {walked / MB:.1f} MB)")]
    extractors = median_time(timings["extractors"])
    rows.append(ratio_row("code extractors / floor", pairs("extractors", "floor"), 0.05, True,
                          seconds_text(extractors), size))
    rows.append(scaling_row(programs))
    teardown = median_time(timings["teardown"])
    rows.append(ratio_row("full build (with teardown) / floor", pairs("full", "floor"), 1.3, False,
                          f"build {build_detail(full, teardown)}, {nodes if nodes is not None else '?'} nodes", size))
    rows.append(hostile_clojure_row(work, env, rounds))
    rows.extend(link_scaling_rows(work, env, rounds))
    rows.append(ratio_row("incremental build (no change) / full build", pairs("no_change", "full"), 0.07, True,
                          seconds_text(median_time(timings["no_change"])), size))
    rows.append(ratio_row("incremental build (one file changed) / full build", pairs("one_changed", "full"), 0.08,
                          True, seconds_text(median_time(timings["one_changed"])), size))
    rows.append(ratio_row(f"incremental build (one file changed, after {QUIET_PAUSE:g} s of quiet disk) / full build",
                          pairs("one_changed_quiet", "full"), 0.08, True,
                          seconds_text(median_time(timings["one_changed_quiet"])), size))
    rows.append(ratio_row("incremental build (ten files changed) / full build", pairs("ten_changed", "full"), 0.09,
                          True, seconds_text(median_time(timings["ten_changed"])), size))
    rows.append(ratio_row("load_from_gmap / full build", pairs("load", "full"), 0.035, True,
                          seconds_text(median_time(timings["load"])), size))

    _, baseline_rss = run_child(CHILD_PRELUDE + "\nprint('{}')\n", [], env)
    rows.append(memory_row("build max RSS / source bytes", size, max_rss if full is not None else None, walked,
                           f"; interpreter alone {baseline_rss / MB:.0f} MB"))
    rows.append(memory_row("first build (writes parse cache) max RSS / source bytes", size,
                           first_cache_rss if full is not None else None, walked, ""))

    synthetic = work / "synthetic"
    shutil.rmtree(synthetic, ignore_errors=True)
    writer = subprocess.run([str(programs / "tarnwick_synthetic_gmap"), str(synthetic), str(synthetic_nodes)],
                            capture_output=True, text=True)
    query_names = ["activate", "blast_radius", "cross_stack_trace", "dense_text", "nodes_json"]
    limits = {"dense_text": 3.0, "nodes_json": 3.0}
    if writer.returncode != 0:
        raise BenchFailure(f"tarnwick_synthetic_gmap exited with {writer.returncode}:\n{writer.stderr}")
    queries, _ = run_child(CHILD_QUERIES, [str(synthetic)], env)
    rows.append(Row(f"synthetic load_from_gmap ({synthetic_nodes:,} nodes, {synthetic_nodes:,} edges)",
                    seconds_text(queries.get("load"))))
    for name in query_names:
        rows.append(latency_row(name, synthetic_nodes, queries.get(name), limits.get(name, 1.0)))
    rows.append(resolver_row(programs, work, size, rounds))
    return rows


# A broken Clojure file whose root is one flat error node: an unclosed "["
# and then HOSTILE_CLOJURE_FORMS definitions, each a child of that one node.
HOSTILE_CLOJURE_FORMS = 32_000


def prepare_hostile_clojure(work: Path) -> Path:
    repo = work / "hostile-clojure"
    text = "[\n" + "".join(f"(defn f{i} [x] (g{i} x))\n" for i in range(HOSTILE_CLOJURE_FORMS))
    source = repo / "core.clj"
    if not (source.is_file() and source.read_text() == text):
        repo.mkdir(parents=True, exist_ok=True)
        source.write_text(text)
    return repo


def hostile_clojure_row(work: Path, env: dict[str, str], repeats: int) -> Row:
    repo = prepare_hostile_clojure(work)
    metric = f"full build of one broken Clojure file ({HOSTILE_CLOJURE_FORMS:,} forms after an unclosed [)"
    runs = [run_child(CHILD_BUILD, [str(repo), "0"], env)[0] for _ in range(repeats)]
    seconds = min_time([r["seconds"] for r in runs])
    if seconds is None:
        return Row(metric, "n/a", "< 2 s", "n/a")
    return Row(metric, f"{seconds:.3f} s ({runs[0].get('nodes', '?')} nodes)", "< 2 s", "ok" if seconds < 2 else "MISSED")


# Synthetic repositories whose linking once cost the square of their size:
# GLOB_MODULES Rust modules each importing a prelude of as many functions
# with `use crate::prelude::*;`, and a chain of CHAIN_CONTRACTS Solidity
# contracts, each inheriting the one before and emitting an event of the
# first.
GLOB_MODULES = 6_000
CHAIN_CONTRACTS = 8_000


def write_if_changed(path: Path, text: str) -> None:
    if not (path.is_file() and path.read_text() == text):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def write_rust_modules(repo: Path, use_line: str) -> None:
    """GLOB_MODULES modules calling one function each of a prelude of as
    many; `use_line` (formatted with the module's number) imports it."""
    write_if_changed(repo / "Cargo.toml", '[package]\nname = "globs"\nversion = "0.1.0"\nedition = "2021"\n')
    write_if_changed(repo / "src" / "prelude.rs", "".join(f"pub fn f{i}() {{}}\n" for i in range(GLOB_MODULES)))
    for i in range(GLOB_MODULES):
        write_if_changed(repo / "src" / f"m{i}.rs", use_line.format(i) + f"\n\nfn run() {{\n    f{i}();\n}}\n")


def prepare_link_scaling(work: Path) -> tuple[Path, Path, Path]:
    """The glob repository, its twin importing each function by name, and
    the contract chain."""
    glob, named = work / "rust-glob", work / "rust-named"
    write_rust_modules(glob, "use crate::prelude::*;")
    write_rust_modules(named, "use crate::prelude::f{};")
    chain = work / "solidity-chain"
    contracts = ["contract C0 {\n    event E0(uint v);\n    function f() public { emit E0(0); }\n}\n"]
    contracts += [f"contract C{i} is C{i - 1} {{\n    function g{i}() public {{ emit E0({i}); }}\n}}\n"
                  for i in range(1, CHAIN_CONTRACTS)]
    write_if_changed(chain / "Chain.sol", "".join(contracts))
    return glob, named, chain


def timed_build_row(metric: str, runs: list[tuple[dict, int]]) -> Row:
    seconds = min_time([r[0]["seconds"] for r in runs])
    if seconds is None:
        return Row(metric, "n/a", "< 1 s", "n/a")
    return Row(metric, f"{seconds:.3f} s ({runs[0][0].get('nodes', '?')} nodes)", "< 1 s",
               "ok" if seconds < 1 else "MISSED")


def link_scaling_rows(work: Path, env: dict[str, str], repeats: int) -> list[Row]:
    """Full builds of the synthetic repositories: each under a second, and
    the glob repository's peak memory that of its twin with named imports
    (what a glob offers is not copied into every importer)."""
    glob, named, chain = prepare_link_scaling(work)
    glob_runs = [run_child(CHILD_BUILD, [str(glob), "0"], env) for _ in range(repeats)]
    named_runs = [run_child(CHILD_BUILD, [str(named), "0"], env) for _ in range(repeats)]
    chain_runs = [run_child(CHILD_BUILD, [str(chain), "0"], env) for _ in range(repeats)]
    rows = [
        timed_build_row(f"full build of {GLOB_MODULES:,} Rust modules with a glob import of a "
                        f"{GLOB_MODULES:,}-function prelude", glob_runs),
        timed_build_row(f"full build of {CHAIN_CONTRACTS:,} Solidity contracts in one inheritance chain, "
                        "each emitting the first's event", chain_runs),
    ]
    glob_peak, named_peak = min(r[1] for r in glob_runs), min(r[1] for r in named_runs)
    ratio = glob_peak / named_peak
    rows.append(Row("  glob build max RSS / the same with named imports", f"{ratio:.2f} ({glob_peak / MB:.0f} MB "
                    f"and {named_peak / MB:.0f} MB)", "≤ 1.25", "ok" if ratio <= 1.25 else "MISSED"))
    return rows


def scaling_row(programs: Path) -> Row:
    run = parse_fields(run_checked([str(programs / "tarnwick_extractor_scaling")]).stdout.strip().splitlines()[-1])
    return ratio_row("graphql operations, 2x / 1x request( lines", [(run["double_seconds"], run["seconds"])], 3.0, False,
                     f"{run['seconds']:.3f} s for {int(run['lines']):,} lines, {run['bytes'] / MB:.1f} MB")


def prepare_polyglot(work: Path, units: int, copies: int) -> list[Path]:
    out = work / "polyglot"
    stamp = work / "polyglot.shape"
    shape = f"{units} {copies}"
    if not (out.is_dir() and stamp.is_file() and stamp.read_text() == shape):
        stamp.unlink(missing_ok=True)
        run_checked([sys.executable, str(ROOT / "bench" / "make_polyglot.py"), str(out), "--units", str(units),
                     "--copies", str(copies)])
        stamp.write_text(shape)
    return [out / f"copy-{k}" for k in range(copies)]


def resolver_row(programs: Path, work: Path, size: str, repeats: int) -> Row:
    units, copies = POLYGLOT[size]
    repos = prepare_polyglot(work, units, copies)
    runs = [parse_fields(run_checked([str(programs / "tarnwick_bench_resolvers"), *map(str, repos)])
                         .stdout.strip().splitlines()[-1]) for _ in range(repeats)]
    build = median([r["build_seconds"] for r in runs])
    resolve = median([r["resolve_seconds"] for r in runs])
    return ratio_row("resolvers / generate_many build", [(r["resolve_seconds"], r["build_seconds"]) for r in runs],
                     0.10, True, f"{resolve:.3f} s of {build:.3f} s; {copies} copies × {units} units, "
                     f"{int(runs[0]['cross_edges']):,} cross edges")


def machine_text() -> str:
    model = "unknown CPU"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model}, nproc {os.cpu_count()}, {platform.system()} {platform.release()}, Python {platform.python_version()}"


def engine_version() -> str:
    """The version of the module the rows measured, as the children import it."""
    script = "import tarnwick_py; print(tarnwick_py.version())"
    return run_checked([sys.executable, "-c", script]).stdout.strip()


def table_lines(size: str, rows: list[Row], engine: str) -> list[str]:
    headers = ("metric", "value", "target", "status")
    cells = [headers] + [(r.metric, r.value, r.target, r.status) for r in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(4)]
    lines = [f"tarnwick_py {engine} benchmark, size {size}: {machine_text()}", ""]
    for index, row in enumerate(cells):
        lines.append("| " + " | ".join(text.ljust(width) for text, width in zip(row, widths)) + " |")
        if index == 0:
            lines.append("|" + "|".join("-" * (width + 2) for width in widths) + "|")
    return lines


# The README's table sits between these two lines; --update-readme replaces
# what lies between them with the table just measured.
README_START = "<!-- benchmark table: written by bench/run.py --update-readme -->"
README_END = "<!-- end of benchmark table -->"


def update_readme(readme: Path, lines: list[str]) -> None:
    text = readme.read_text()
    start, end = text.find(README_START), text.find(README_END)
    if start < 0 or end < start:
        raise BenchFailure(f"{readme} has no benchmark table markers")
    start += len(README_START)
    readme.write_text(text[:start] + "\n" + "\n".join(lines) + "\n" + text[end:])


def add_program_arguments(parser: argparse.ArgumentParser) -> None:
    """Where the C++ programs are built, with how many jobs, and which module the children import."""
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("TARNWICK_JOBS", "3")))
    parser.add_argument("--module-dir", type=Path,
                        help="import tarnwick_py from this directory (e.g. made by pip install . --target DIR)")


def use_module_dir(module_dir: Path | None) -> None:
    """Puts module_dir first on the path the children import tarnwick_py from."""
    if module_dir is not None:
        path = os.environ.get("PYTHONPATH")
        os.environ["PYTHONPATH"] = str(module_dir.resolve()) + (os.pathsep + path if path else "")


def main() -> int:
    parser = argparse.ArgumentParser(description="tarnwick_py speed and memory benchmark")
    parser.add_argument("--size", choices=sorted(SIZES), default="small")
    parser.add_argument("--work-dir", type=Path, default=Path("/tmp/tarnwick-bench"),
                        help="corpus and graph stores go under <work-dir>/<size> (default /tmp/tarnwick-bench)")
    parser.add_argument("--update-readme", action="store_true",
                        help="also write the table into README.md between its benchmark table markers")
    add_program_arguments(parser)
    args = parser.parse_args()
    use_module_dir(args.module_dir)
    work = args.work_dir / args.size
    work.mkdir(parents=True, exist_ok=True)
    try:
        rows = measure(args.size, work, args.build_dir, args.jobs)
        engine = engine_version()
    except BenchFailure as failure:
        print(f"benchmark failed: {failure}", file=sys.stderr)
        return 1
    lines = table_lines(args.size, rows, engine)
    print("\n".join(lines))
    if args.update_readme:
        try:
            update_readme(ROOT / "README.md", lines)
        except BenchFailure as failure:
            print(f"benchmark failed: {failure}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
