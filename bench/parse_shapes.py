#!/usr/bin/env python3
"""The figures of the README's limits on one file's parse, on this machine.

    python3 bench/parse_shapes.py                      # every shape, with where each stops
    python3 bench/parse_shapes.py --no-edges           # the listed sizes only (a minute)
    python3 bench/parse_shapes.py --threads --module-dir /tmp/tarnwick-module

Writes each shape the limits table names (text that makes a grammar work
far past real code, and generated files that make the parser hold many
times their size) at the sizes the README gives, parses it with
tarnwick_parse_work under the shipped work bound and memory budget, and
prints per file its size, the work units counted (and per byte), the most
memory the parser held (and that as a multiple of the file), the seconds
it took and whether it was cut. Work units and memory are counted alike on
every machine; seconds are this machine's, so run it with nothing else
running. Unless --no-edges is given it also finds, by bisection over the
shape's repetitions, the largest file of each shape that still passes.

--threads parses one 1.27 MB file of short Python functions with
parse_file_to_json in 1, 8 and 64 threads of one process (the module
imported from --module-dir or the interpreter) and prints the process's
resident memory while the threads, done parsing, are still alive, what of
it the parse arenas hold, what malloc_trim(0) gives back, and what stays
once the threads have ended.
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
import textwrap
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from run import (BenchFailure, add_program_arguments, build_programs, machine_text, parse_fields, run_checked,
                 use_module_dir)

MB = 1_000_000


@dataclass
class Shape:
    name: str
    file_name: str
    make: Callable[[int], str]  # the text of `count` repetitions
    counts: list[int]  # the sizes the README names, in repetitions
    unit: str  # what one repetition is, for the table


def repeated(unit: str) -> Callable[[int], str]:
    return lambda count: unit * count


def per_mb(unit: str) -> int:
    return MB // len(unit.encode())


def python_comment_block(columns: int) -> Callable[[int], str]:
    # A method around a block of indented comment lines, which the grammar's
    # scanner reads again from every line.
    def make(lines: int) -> str:
        comment = "        # " + "c" * (columns - 10) + "\n"
        return "class A:\n    def f(self):\n" + comment * lines + "        return 1\n\n    def g(self):\n        return 2\n"
    return make


def scala_line(head: str, item: Callable[[int], str], join: str, tail: str) -> Callable[[int], str]:
    # The whole expression on one line, as generated code writes it.
    return lambda count: "object A { val xs = " + head + join.join(item(i) for i in range(count)) + tail + " }\n"


def dart_const_map(count: int) -> str:
    entries = "".join(f"  'name_{i:05}': 'value of {i:05}',\n" for i in range(count))
    return "const Map<String, String> names = {\n" + entries + "};\n"


def dart_const_list(count: int) -> str:
    return "const List<int> table = [\n" + "".join(f"  {i},\n" for i in range(count)) + "];\n"


def terraform_heredoc(count: int) -> str:
    lines = "".join(f'    {{"id": {i}, "name": "item-{i:05}"}},\n' for i in range(count))
    return ('resource "aws_iam_policy" "generated" {\n  name   = "generated"\n  policy = <<EOF\n[\n'
            + lines + '    {"id": -1, "name": "end"}\n]\nEOF\n}\n')


WORK_SHAPES = [
    Shape("python: method around indented comment lines of 70 columns", "commented.py",
          python_comment_block(70), [1035, 3200, 4000], "lines"),
    Shape("python: the same, comment lines of 20 columns", "commented20.py",
          python_comment_block(20), [6100], "lines"),
    Shape("scala: one-line List(0, 1, ...)", "list.scala",
          scala_line("List(", str, ", ", ")"), [15800], "items"),
    Shape("scala: one-line cons list 0 :: 1 :: ... :: Nil", "cons.scala",
          scala_line("", str, " :: ", " :: Nil"), [8700], "items"),
    Shape("scala: one-line call chain a.f(0).f(1)...", "chain.scala",
          scala_line("a", lambda i: f".f({i})", "", ""), [6000], "items"),
    Shape('c#: "" repeated', "strings.cs", repeated('"" '), [per_mb('"" ')], 'times `"" `'),
    Shape('rust: b"x" repeated', "bytes.rs", repeated('b"x" '), [per_mb('b"x" ')], 'times `b"x" `'),
    Shape('rust: r#" repeated', "raw.rs", repeated('r#"'), [per_mb('r#"')], 'times `r#"`'),
    Shape('dart: "$; and a line break repeated', "strings.dart", repeated('"$;\n'),
          [(12 << 10) // 4, per_mb('"$;\n')], 'times `"$;`+LF'),
    Shape("dart: a< repeated in a function", "generic.dart", lambda count: "void main() {\n  " + "a<" * count,
          [(6 << 10) // 2, per_mb("a<")], "times `a<`"),
    Shape("dart: @ repeated", "at.dart", repeated("@"), [per_mb("@")], "times `@`"),
    Shape('terraform: " and a line break repeated', "quotes.tf", repeated('"\n'),
          [(64 << 10) // 2, per_mb('"\n')], 'times `"`+LF'),
    Shape("swift: /* repeated", "comments.swift", repeated("/* "), [(3 << 10) // 3, per_mb("/* ")], "times `/* `"),
    Shape('swift: r#" repeated', "raw.swift", repeated('r#"'), [per_mb('r#"')], 'times `r#"`'),
    Shape("scala: [ repeated", "brackets.scala", repeated("["), [per_mb("[")], "times `[`"),
    Shape("go: [{ repeated (deep unclosed brackets)", "brackets.go", repeated("[{"), [per_mb("[{")], "times `[{`"),
]

MEMORY_SHAPES = [
    Shape("dart: const map, one entry a line", "names.dart", dart_const_map, [10000, 20000], "entries"),
    Shape("dart: const List<int>, one number a line", "table.dart", dart_const_list, [20000, 50000], "lines"),
    Shape("terraform: heredoc of JSON lines", "policy.tf", terraform_heredoc, [10000, 25000], "lines"),
]


@dataclass
class Outcome:
    count: int
    fields: dict[str, float]
    result: str  # "ok", "cut: work", "cut: memory" or the failure text

    @property
    def passed(self) -> bool:
        return self.result == "ok"


def parse_once(program: Path, work: Path, shape: Shape, count: int) -> Outcome:
    path = work / shape.file_name
    path.write_text(shape.make(count), encoding="utf-8")
    line = run_checked([str(program), "--bound", str(path)]).stdout.strip().splitlines()[-1]
    # "<name> key=value ... <outcome text>": the fields run to peak=.
    head, _, rest = line.partition(" peak=")
    peak, _, text = rest.partition(" ")
    fields = parse_fields(head.split(" ", 1)[1])
    fields["peak"] = float(peak)
    if "work bound" in text:
        text = "cut: work"
    elif "memory budget" in text:
        text = "cut: memory"
    return Outcome(count, fields, text)


def largest_passing(program: Path, work: Path, shape: Shape, known: list[Outcome]) -> Outcome | None:
    """The largest count that passes, by bisection between a passing and a failing count."""
    passing = max((o for o in known if o.passed), key=lambda o: o.count, default=None)
    failing = min((o for o in known if not o.passed), key=lambda o: o.count, default=None)
    if failing is None:
        return None  # every size measured passes: nothing to find
    low = passing if passing is not None and passing.count < failing.count else parse_once(program, work, shape, 1)
    if not low.passed:
        return low
    high = failing.count
    while high - low.count > max(1, low.count // 200):  # to half a percent
        middle = (low.count + high) // 2
        outcome = parse_once(program, work, shape, middle)
        if outcome.passed:
            low = outcome
        else:
            high = middle
    return low


def row_text(shape: Shape, outcome: Outcome, note: str = "") -> str:
    f = outcome.fields
    size = f["bytes"]
    return (f"| {shape.name} | {outcome.count:,} {shape.unit}{note} | {size / 1000:,.1f} KB "
            f"| {f['work']:,.0f} ({f['work_per_byte']:,.0f}/B) | {f['peak'] / MB:,.1f} MB ({f['peak'] / size:,.0f}×) "
            f"| {f['seconds']:.2f} s ({f['cpu']:.2f} s) | {outcome.result} |")


def measure_shapes(program: Path, edges: bool) -> None:
    print("| shape | size | bytes | work units (per byte) | parser memory (× file) | seconds (CPU) | outcome |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="tarnwick-shapes-") as scratch:
        work = Path(scratch)
        for shape in WORK_SHAPES + MEMORY_SHAPES:
            known = [parse_once(program, work, shape, count) for count in shape.counts]
            for outcome in known:
                print(row_text(shape, outcome), flush=True)
            if edges:
                edge = largest_passing(program, work, shape, known)
                if edge is not None and all(edge.count != o.count for o in known):
                    print(row_text(shape, edge, " (largest passing)"), flush=True)


# Parses one file in n threads that stay alive once done, then reads the
# process's resident memory from /proc/self/smaps: in all, in the parse
# arenas (each thread's one reservation of 4 GiB of address space), and
# again after malloc_trim(0) and after the threads have ended.
THREAD_CHILD = textwrap.dedent("""
    import ctypes, sys, threading
    import tarnwick_py
    threads, path = int(sys.argv[1]), sys.argv[2]
    source = open(path, encoding="utf-8").read()
    ARENA = 4 << 30

    def resident():
        total = arenas = 0
        size = 0
        for line in open("/proc/self/smaps"):
            first = line.split(" ", 1)[0]
            if "-" in first and ":" not in first:
                start, end = (int(x, 16) for x in first.split("-"))
                size = end - start
            elif line.startswith("Rss:"):
                kb = int(line.split()[1])
                total += kb
                arenas += kb if size == ARENA else 0
        return total / 1024, arenas / 1024

    done, release = threading.Barrier(threads + 1), threading.Barrier(threads + 1)
    def parse():
        tarnwick_py.parse_file_to_json(source, "generated.py", "python")
        done.wait()
        release.wait()
    before, _ = resident()
    pool = [threading.Thread(target=parse) for _ in range(threads)]
    for thread in pool:
        thread.start()
    done.wait()
    alive, arenas = resident()
    ctypes.CDLL(None).malloc_trim(0)
    trimmed, _ = resident()
    release.wait()
    for thread in pool:
        thread.join()
    ended, _ = resident()
    print(f"{threads} {before:.0f} {alive:.0f} {arenas:.0f} {trimmed:.0f} {ended:.0f}")
""")


def thread_source(target_bytes: int) -> str:
    """Python of about target_bytes made of short functions: many nodes, so the parse's records are many too."""
    parts: list[str] = []
    size = 0
    while size < target_bytes:
        parts.append(f"def handler_{len(parts):06}(request):\n    return respond(request, {len(parts)})\n\n")
        size += len(parts[-1])
    return "".join(parts)


def measure_threads() -> None:
    with tempfile.TemporaryDirectory(prefix="tarnwick-threads-") as scratch:
        path = Path(scratch) / "generated.py"
        path.write_text(thread_source(1_270_000), encoding="utf-8")
        size = path.stat().st_size
        print(f"\nparse_file_to_json of one {size / MB:.2f} MB Python file of short functions in each thread; "
              "resident memory, MB:")
        print("| threads | before | threads done, alive | of it parse arenas | after malloc_trim(0) | threads ended |")
        print("|---|---|---|---|---|---|")
        for threads in (1, 8, 64):
            result = run_checked([sys.executable, "-c", THREAD_CHILD, str(threads), str(path)])
            n, before, alive, arenas, trimmed, ended = result.stdout.split()
            print(f"| {n} | {before} | {alive} | {arenas} | {trimmed} | {ended} |", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description="figures of the limits on one file's parse")
    parser.add_argument("--no-edges", action="store_true", help="measure the listed sizes only")
    parser.add_argument("--threads", action="store_true",
                        help="also measure the memory threads keep after parse_file_to_json")
    add_program_arguments(parser)
    args = parser.parse_args()
    use_module_dir(args.module_dir)
    try:
        programs = build_programs(args.build_dir, args.jobs, ["tarnwick_parse_work"])
        load = os.getloadavg()[0]
        print(f"parse limits: {machine_text()}; load average at start {load:.2f}; {time.strftime('%Y-%m-%d')}\n")
        measure_shapes(programs / "tarnwick_parse_work", not args.no_edges)
        if args.threads:
            measure_threads()
    except BenchFailure as failure:
        print(f"parse_shapes failed: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
