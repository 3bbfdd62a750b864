#!/usr/bin/env python3
"""The 64-bit wine loader, started by scripts/wine-run.sh, has its C heap
right after its own image, far below the page at 0x7ffe0000 where wine maps
every Windows process's shared user data.

The loader is not position-independent (it sits at 0x7d000000) and Debian's
wine64 has no preloader to reserve that page, while the kernel starts the
heap at a random point up to 1 GiB past the image: about one start in five
thousand found its heap on the page, and wine exited with status 1 and,
under WINEDEBUG=-all, nothing on stderr (a tool's run that failed for no
reason of its own). wine-run.sh starts that loader without address
randomization; this test reads the running loader's memory map.

  wine_start_test.py --program EXE --emulator PROGRAM ARGS...

EXE is any program of the build that reads its standard input (geo-inspect,
given "-"), so that it waits while its map is read.
"""
import argparse
import os
import subprocess
import sys
import time
import unittest

ARGS = None
SHARED_USER_DATA = 0x7FFE0000


def children():
    """Each process's parent, from /proc."""
    parent = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name, in parentheses, may hold spaces.
        parent[int(name)] = int(stat[stat.rindex(")") + 2:].split()[1])
    return parent


def loader_of(root):
    """The wine loader among root's descendants, or None."""
    parent = children()
    for pid in parent:
        up = pid
        while up in parent and up != root and up > 1:
            up = parent[up]
        if up != root or pid == root:
            continue
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == "wine64":
                return pid
        except OSError:
            continue
    return None


def memory_map(pid):
    """(start, end, name) of each mapping of the process."""
    rows = []
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            rows.append((start, end, fields[5] if len(fields) > 5 else ""))
    return rows


class LoaderHeap(unittest.TestCase):
    def test_the_heap_starts_right_after_the_loader(self):
        p = subprocess.Popen(list(ARGS.emulator) + [ARGS.program, "-"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            rows, deadline = None, time.time() + 120
            while time.time() < deadline and p.poll() is None:
                pid = loader_of(p.pid)
                if pid is not None:
                    try:
                        rows = memory_map(pid)
                    except OSError:
                        rows = None
                    # Past start-up once the shared user data is mapped.
                    if rows and any(start == SHARED_USER_DATA for start, _, _ in rows):
                        break
                time.sleep(0.05)
            self.assertIsNone(p.poll(), "the program ended before its map was read")
            self.assertTrue(rows, "no wine64 loader among the emulator's processes")
            image_end = max(end for _, end, name in rows if os.path.basename(name) == "wine64")
            heaps = [start for start, _, name in rows if name == "[heap]"]
            self.assertTrue(heaps, "the loader has no heap")
            self.assertEqual(hex(min(heaps)), hex(image_end), "the heap does not start right after the loader")
        finally:
            try:
                p.communicate(b"", timeout=60)  # the end of its input: it ends
            except subprocess.TimeoutExpired:
                p.kill()
                p.communicate()


def main():
    global ARGS
    a = argparse.ArgumentParser()
    a.add_argument("--program", required=True)
    a.add_argument("--emulator", nargs=argparse.REMAINDER, required=True)
    ARGS, rest = a.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
