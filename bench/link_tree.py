"""Walk cost and Ctrl-C latency of a tree of links.

Builds DEPTH nested directories `d`, each holding two links to the next one
(`a -> d`, `b -> d`) and one `m.py`, then times `generate` over it and, with
--interrupt, the time from SIGINT (sent after --after seconds) to the end of
the process.

    python bench/link_tree.py 100 150 200
    python bench/link_tree.py --interrupt 150
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time


def make_tree(root, depth):
    here = root
    for _ in range(depth):
        os.makedirs(os.path.join(here, "d"))
        os.symlink("d", os.path.join(here, "a"))
        os.symlink("d", os.path.join(here, "b"))
        with open(os.path.join(here, "m.py"), "w") as f:
            f.write("def f():\n    pass\n")
        here = os.path.join(here, "d")


BUILD = """
import sys, time, tarnwick_py
start = time.perf_counter()
graph = tarnwick_py.generate(sys.argv[1], incremental=False)
print(time.perf_counter() - start, graph.node_count(), flush=True)
"""


def run(python, depth):
    with tempfile.TemporaryDirectory() as tmp:
        make_tree(tmp, depth)
        env = dict(os.environ, VESK_NO_PERSIST="1")
        out = subprocess.run([python, "-c", BUILD, tmp], env=env, capture_output=True, text=True, check=True)
        seconds, nodes = out.stdout.split()
        print(f"depth {depth}: {float(seconds):.2f} s, {nodes} nodes", flush=True)


def interrupt(python, depth, after):
    with tempfile.TemporaryDirectory() as tmp:
        make_tree(tmp, depth)
        env = dict(os.environ, VESK_NO_PERSIST="1")
        proc = subprocess.Popen([python, "-c", BUILD, tmp], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        time.sleep(after)
        sent = time.perf_counter()
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate()
        latency = time.perf_counter() - sent
        print(f"depth {depth}: SIGINT after {after} s ended the build in {latency:.3f} s "
              f"({'KeyboardInterrupt' if 'KeyboardInterrupt' in err else 'finished first'})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("depths", type=int, nargs="+")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--interrupt", action="store_true")
    parser.add_argument("--after", type=float, default=0.3)
    args = parser.parse_args()
    for depth in args.depths:
        if args.interrupt:
            interrupt(args.python, depth, args.after)
        else:
            run(args.python, depth)


if __name__ == "__main__":
    main()
