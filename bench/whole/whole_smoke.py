"""The smoke run of whole_bench.py: every program it is given, on a small
drawing, must run, and write what it is meant to: the host a geometry file
(its header section named "GEOMETRY"), each peer a DXF file with as many
LINE entities as segments were asked for. The times are printed, not
judged.

    python3 -I whole_smoke.py --bench whole_bench.py --python PYTHON --host PATH
                              [--dxflib PATH] [--r12writer PATH] --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

COUNT = 1500


def lines_in(path):
    """The LINE entities of a DXF file: the value LINE after a group code 0."""
    with open(path, encoding="ascii") as f:
        rows = [r.strip() for r in f]
    return sum(1 for code, value in zip(rows[0::2], rows[1::2]) if code == "0" and value == "LINE")


def main():
    p = argparse.ArgumentParser()
    for name in ("--bench", "--python", "--host", "--work"):
        p.add_argument(name, required=True)
    p.add_argument("--dxflib")
    p.add_argument("--r12writer")
    a = p.parse_args()
    shutil.rmtree(a.work, ignore_errors=True)
    argv = [a.python, "-I", a.bench, "--host", a.host, "--count", str(COUNT), "--pairs", "2", "--work", a.work]
    peers = []
    if a.dxflib:
        argv += ["--dxflib", a.dxflib]
        peers.append(("dxflib", "dxflib.dxf"))
    if a.r12writer:
        argv += ["--python", a.python, "--r12writer", a.r12writer]
        peers.append(("ezdxf r12writer", "r12writer.dxf"))
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)
    print(done.stdout, done.stderr, sep="")
    failures = []
    if done.returncode != 0:
        failures.append(f"whole_bench.py exited with {done.returncode}")
    with open(os.path.join(a.work, "host.geo"), "rb") as f:
        head = f.read(25)
    if head[16:25] != b"\x08GEOMETRY":
        failures.append(f"host.geo does not open with the header section: {head!r}")
    for name, output in peers:
        if f"whole\t{name}\tratio\t" not in done.stdout:
            failures.append(f"no ratio against {name}")
        found = lines_in(os.path.join(a.work, output))
        if found != COUNT:
            failures.append(f"{output} holds {found} lines, not {COUNT}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
