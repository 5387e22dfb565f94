"""Walk cost and Ctrl-C latency of a tree of links.

Builds DEPTH nested directories `d`, each holding two links to the next one
(`a -> d`, `b -> d`) and one `m.py`, then times `generate` over it and, with
--interrupt, the time from SIGINT (sent after --after seconds) to the end of
the process.

    python bench/link_tree.py 100 150 200
    python bench/link_tree.py --interrupt 150
    python bench/link_tree.py --interrupt --wide 150

With --wide the tree holds, besides, 300 directories per level with a file
the build does not read: a build that is nearly all walk, to interrupt
anywhere in it.

With --mesh each number is a count N of folders side by side, each holding
one small .py file and a link to every other folder: N * (N - 1) links,
whose cost past the walk's bounds on links shows.

    python bench/link_tree.py --mesh 150 300 450
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def make_tree(root, depth, wide=False):
    # Through descriptors: a deep tree's paths exceed the system's limit.
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        for i in range(300 if wide else 0):
            os.mkdir(f"w{i}", dir_fd=fd)
            file = os.open(f"w{i}/x.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.close(file)
        os.mkdir("d", dir_fd=fd)
        os.symlink("d", "a", dir_fd=fd)
        os.symlink("d", "b", dir_fd=fd)
        file = os.open("m.py", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(file, b"def f():\n    pass\n")
        os.close(file)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def remove_tree(root):
    """Removes what make_tree made, bottom up, without recursion."""
    fds = [os.open(root, os.O_RDONLY | os.O_DIRECTORY)]
    while "d" in os.listdir(fds[-1]):
        fds.append(os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fds[-1]))
    for level in range(len(fds) - 1, -1, -1):
        for name in os.listdir(fds[level]):
            if name.startswith("w"):
                os.unlink(f"{name}/x.txt", dir_fd=fds[level])
                os.rmdir(name, dir_fd=fds[level])
            elif name != "d":
                os.unlink(name, dir_fd=fds[level])
        if level + 1 < len(fds):
            os.rmdir("d", dir_fd=fds[level])
        os.close(fds[level])


def make_mesh(root, folders):
    for i in range(folders):
        os.mkdir(os.path.join(root, f"d{i}"))
        with open(os.path.join(root, f"d{i}", f"f{i}.py"), "w") as file:
            file.write(f"x{i} = 1\n")
    for i in range(folders):
        for j in range(folders):
            if i != j:
                os.symlink(f"../d{j}", os.path.join(root, f"d{i}", f"l{j}"))


BUILD = """
import sys, time, tarnwick_py
start = time.perf_counter()
graph = tarnwick_py.generate(sys.argv[1], incremental=False)
print(time.perf_counter() - start, graph.node_count(), flush=True)
"""


def run(python, label, make, remove):
    """Times a build of a tree that make(root) makes and remove(root) removes."""
    tmp = tempfile.mkdtemp()
    try:
        make(tmp)
        env = dict(os.environ, VESK_NO_PERSIST="1")
        out = subprocess.run([python, "-c", BUILD, tmp], env=env, capture_output=True, text=True, check=True)
        seconds, nodes = out.stdout.split()
        print(f"{label}: {float(seconds):.2f} s, {nodes} nodes", flush=True)
    finally:
        remove(tmp)


def interrupt(python, depth, after, wide):
    tmp = tempfile.mkdtemp()
    try:
        make_tree(tmp, depth, wide)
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
    finally:
        remove_tree(tmp)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("depths", type=int, nargs="+")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--interrupt", action="store_true")
    parser.add_argument("--after", type=float, default=0.3)
    parser.add_argument("--wide", action="store_true")
    parser.add_argument("--mesh", action="store_true")
    args = parser.parse_args()
    for depth in args.depths:
        if args.mesh:
            run(args.python, f"mesh of {depth} folders", lambda root: make_mesh(root, depth), shutil.rmtree)
        elif args.interrupt:
            interrupt(args.python, depth, args.after, args.wide)
        else:
            run(args.python, f"depth {depth}", lambda root: make_tree(root, depth), remove_tree)


if __name__ == "__main__":
    main()
