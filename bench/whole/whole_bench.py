"""Whole processes as a user meets them: a host that writes COUNT named
segments into a geometry file and exits (host_segments), against peers
that write the same lines as DXF and exit (dxflib_segments, ezdxf's
r12writer), each a fresh process, timed from its start to its exit.

    python3 -I whole_bench.py --host PATH [--dxflib PATH] [--python PATH --r12writer PATH]
                              [--count N] [--pairs N] [--work DIR]

For each peer, PAIRS pairs run back to back, the order flipped from pair
to pair (host then peer, peer then host, ...), so that each host run meets
what the peer's run just left behind (dirty pages still being written
back, a file being replaced) as it would on a user's machine; the ratio
peer/host is taken per pair. The host also runs PAIRS times on its own,
one run after another, for the figure with no peer around. Every program
writes the same output path each time (a user exporting again replaces
the file), in WORK (default: the current folder), which is left with the
last outputs. The load average is noted before each series and at the end.
Wall times are medians in seconds; user and system times are those of the
process and its children (os.wait4).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def load():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def run(argv, cwd):
    """One whole process: (wall s, user s, system s). Fails on a non-zero exit."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"whole_bench: {argv[0]} exited with {child.returncode}")
    return wall, usage.ru_utime, usage.ru_stime


def row(name, samples):
    walls = [s[0] for s in samples]
    return (f"  {name:<34} {statistics.median(walls):9.3f} {min(walls):9.3f} {max(walls):9.3f}"
            f" {statistics.median(s[1] for s in samples):9.3f} {statistics.median(s[2] for s in samples):9.3f}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--host", required=True, help="host_segments")
    p.add_argument("--dxflib", help="dxflib_segments (none: that peer is left out)")
    p.add_argument("--python", help="the Python that runs r12writer_segments.py (isolated, -I)")
    p.add_argument("--r12writer", help="r12writer_segments.py (with --python)")
    p.add_argument("--count", type=int, default=1000000)
    p.add_argument("--pairs", type=int, default=7)
    p.add_argument("--work", default=".")
    a = p.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    if a.count < 0 or a.pairs < 1:
        p.error("--count must be at least 0 and --pairs at least 1")
    if (a.python is None) != (a.r12writer is None):
        p.error("--python and --r12writer go together")
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    host = [os.path.abspath(a.host), "host.geo", str(a.count)]
    peers = []
    if a.dxflib:
        peers.append(("dxflib", [os.path.abspath(a.dxflib), "dxflib.dxf", str(a.count)]))
    if a.python:
        peers.append(("ezdxf r12writer",
                      [os.path.abspath(a.python), "-I", os.path.abspath(a.r12writer), "r12writer.dxf",
                       str(a.count)]))
    print(f"whole processes: {a.count} named segments, {a.pairs} pairs per peer, in {work}")
    print(f"machine: {os.cpu_count()} CPUs; load average at the start {load()}")
    header = f"  {'process':<34} {'median s':>9} {'min':>9} {'max':>9} {'user':>9} {'system':>9}"
    # The first runs fill the page cache with the programs and Python's modules.
    run(host, work)
    for _, argv in peers:
        run(argv, work)
    alone = [run(host, work) for _ in range(a.pairs)]
    print(f"\nthe host alone, run after run (load average {load()})")
    print(header)
    print(row("host_segments", alone))
    for name, argv in peers:
        print(f"\nthe host against {name}, paired and alternated (load average {load()})")
        ours, theirs = [], []
        for k in range(a.pairs):
            if k % 2 == 0:
                ours.append(run(host, work))
                theirs.append(run(argv, work))
            else:
                theirs.append(run(argv, work))
                ours.append(run(host, work))
        ratios = [t[0] / o[0] for o, t in zip(ours, theirs)]
        print(header)
        print(row("host_segments", ours))
        print(row(name, theirs))
        print(f"  {name} / host_segments, per pair: median {statistics.median(ratios):.1f}"
              f" [{min(ratios):.1f} .. {max(ratios):.1f}]")
        print(f"whole\t{name}\tratio\t{statistics.median(ratios):.3f}\t{min(ratios):.3f}\t{max(ratios):.3f}")
    print(f"\nload average at the end: {load()}")
    for name in ("host.geo", "dxflib.dxf", "r12writer.dxf"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            print(f"  {name}: {os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
