#!/usr/bin/env python3
"""Kills a host at every system call of its save and checks what is left.

The target path holds an earlier good file. The writer (save_writer) saves a
new file of many records there, and is killed by strace at the N-th write,
then at its sync, at its rename and on its way out. Whatever the point, the path must hold
either the earlier file or the new one, byte for byte but the time stamp;
and anything else left in the folder must be a temporary file whose name
nobody takes for a geometry file.

    kill_during_save.py --writer PATH --work DIR [--count N]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

TIME_STAMP = slice(30, 34)  # the only bytes two runs of the same calls differ in
TEMP_NAME = re.compile(r"^\.part\.geo\.[0-9a-f]{12}\.incomplete$")
# The save renames within its folder's descriptor; older builds by path.
RENAMES = ("rename", "renameat", "renameat2")


def masked(data):
    data = bytearray(data)
    data[TIME_STAMP] = b"\0\0\0\0"
    return bytes(data)


# The strace to run, by the path given on the command line.
STRACE = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_writer(writer, out, count, program, strace=None):
    cmd = [writer, out, str(count), program]
    env = dict(os.environ)
    if strace is not None:
        cmd = [STRACE, "-o", os.devnull] + strace + cmd
        # LeakSanitizer cannot work under ptrace; the other checks still do.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                          env=env)


def syscall_counts(writer, folder, target, count):
    """How many times the save makes each system call, from an strace log,
    and which of the rename calls it makes."""
    log = os.path.join(folder, "strace.log")
    done = run_writer(writer, target, count, "new",
                      ["-o", log, "-e", "trace=write,fsync," + ",".join(RENAMES)])
    if done.returncode != 0:
        sys.exit("the traced writer failed: " + done.stderr.decode(errors="replace"))
    counts = {"write": 0, "fsync": 0, "rename": 0}
    rename_call = None
    with open(log) as f:
        for line in f:
            name = line.split("(", 1)[0]
            if name in RENAMES:
                rename_call = name
                name = "rename"
            if name in counts:
                counts[name] += 1
    os.remove(log)
    return counts, rename_call


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--writer", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--count", type=int, default=30000)
    ap.add_argument("--strace", required=True, help="the strace that configure found")
    args = ap.parse_args()
    global STRACE
    STRACE = args.strace

    shutil.rmtree(args.work, ignore_errors=True)
    folder = os.path.join(args.work, "save")
    os.makedirs(folder)
    target = os.path.join(folder, "part.geo")

    # The earlier good file, and the file the killed save would have written.
    earlier_path = os.path.join(args.work, "earlier.geo")
    new_path = os.path.join(args.work, "new.geo")
    for path, count, program in ((earlier_path, 1000, "earlier"), (new_path, args.count, "new")):
        if run_writer(args.writer, path, count, program).returncode != 0:
            sys.exit("writer failed on " + path)
    earlier, new = masked(read(earlier_path)), masked(read(new_path))
    assert earlier != new

    shutil.copyfile(earlier_path, target)
    counts, rename_call = syscall_counts(args.writer, folder, target, args.count)
    if counts["write"] < 3 or counts["fsync"] < 1 or counts["rename"] < 1:
        sys.exit("the save made too few calls to test: %r" % counts)

    failures = 0
    outcomes = {"earlier": 0, "new": 0}
    points = [("write", n) for n in range(1, counts["write"] + 1)]
    # Killed at its sync or its rename, the save has not replaced the earlier
    # file; killed on the way out, after the rename, it has.
    points += [("fsync", 1), (rename_call, 1), ("exit_group", 1)]
    for call, n in points:
        shutil.copyfile(earlier_path, target)
        done = run_writer(args.writer, target, args.count, "new",
                          ["-e", "trace=%s" % call,
                           "-e", "inject=%s:signal=KILL:when=%d" % (call, n)])
        where = "killed at %s %d" % (call, n)
        if done.returncode == 0:
            print(where + ": the writer was not killed", file=sys.stderr)
            failures += 1
        left = masked(read(target)) if os.path.exists(target) else None
        if left == earlier:
            outcomes["earlier"] += 1
        elif left == new:
            outcomes["new"] += 1
        else:
            print(where + ": the path holds %s" %
                  ("nothing" if left is None else "%d bytes of neither file" % len(left)),
                  file=sys.stderr)
            failures += 1
        for name in os.listdir(folder):
            if name == "part.geo":
                continue
            if not TEMP_NAME.match(name):
                print(where + ": left %r, which could pass for a geometry file" % name,
                      file=sys.stderr)
                failures += 1
            os.remove(os.path.join(folder, name))

    print("kill points: %d (%d writes, the sync, the rename, the exit); "
          "earlier file kept at %d, new file at %d"
          % (len(points), counts["write"], outcomes["earlier"], outcomes["new"]))
    if outcomes != {"earlier": len(points) - 1, "new": 1}:
        print("only the kill after the rename may leave the new file", file=sys.stderr)
        failures += 1
    print("%d passed, %d failed" % (len(points) - min(failures, len(points)), min(failures, len(points))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
