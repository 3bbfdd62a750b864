#!/usr/bin/env python3
"""geo-copy on files whose first section lengths lie: the header's, section
40's and setup section 123's length field set to values near 2^32 (which
wrap a 32-bit sum of position and length), past the end of the file, and 0.
Each copy must end, within a time limit, with the load refused (exit 1, the
library's code on stderr) and no output; through "-" too, with nothing on
the standard output. A run that does not end is killed, with its whole
process group, and fails the test.

  lengths_test.py --copy EXE --demo EXE --work DIR [--time-limit S] [--emulator PROGRAM ARGS...]

--emulator runs both programs under it (scripts/wine-run.sh for the win32
build); it takes the rest of the command line.
"""
import argparse
import os
import re
import signal
import struct
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tool_test  # noqa: E402

ARGS = None


class Hung(AssertionError):
    pass


def run(argv, stdin=None):
    """Runs argv in a process group of its own; kills the group when it
    outlives the limit."""
    p = subprocess.Popen(list(ARGS.emulator) + [str(a) for a in argv], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(stdin, timeout=ARGS.time_limit)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise Hung("%s did not end within %g s" % (" ".join(map(str, argv)), ARGS.time_limit))
    return p.returncode, out, err.decode(errors="replace").replace("\r\n", "\n")  # Windows' text stderr


def work(name):
    return os.path.join(ARGS.work, name)


def le16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


class Lengths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo = work("demo.geo")
        rc, _, err = run([ARGS.demo, cls.demo])
        if rc != 0:
            raise AssertionError("geo-demo failed: " + err)
        with open(cls.demo, "rb") as f:
            cls.good = f.read()
        # Each section: a 2-byte code, a 4-byte length of what follows
        # those 6 bytes. The file starts with the header (code 1), section
        # 40, then setup section 123 (the demo is written with it).
        cls.at = {}
        pos = 0
        for code in (1, 40, 123):
            if le16(cls.good, pos) != code:
                raise AssertionError("section %d expected at offset %d, found %d"
                                     % (code, pos, le16(cls.good, pos)))
            cls.at[code] = pos
            pos += 6 + le32(cls.good, pos + 2)

    def lengths(self, code):
        """The values a length field is given: near 2^32 (6 + length wraps
        to 0, to 5, to -10), one byte past the end of the file, and 0."""
        past_end = len(self.good) - self.at[code] - 6 + 1
        return [0xFFFFFFFA, 0xFFFFFFFF, 0xFFFFFFF0, past_end, 0]

    def crafted(self, code, length):
        b = bytearray(self.good)
        struct.pack_into("<I", b, self.at[code] + 2, length)
        return bytes(b)

    def test_the_unchanged_file_copies(self):
        out = work("good-copy.geo")
        rc, _, err = run([ARGS.copy, self.demo, out])
        self.assertEqual(rc, 0, err)
        self.assertTrue(os.path.exists(out))
        rc, stdout, err = run([ARGS.copy, "-", "-"], self.good)
        self.assertEqual(rc, 0, err)
        self.assertEqual(len(stdout), len(self.good))

    def test_lying_lengths_end_refused_without_output(self):
        for code in (1, 40, 123):
            for length in self.lengths(code):
                name = "section%d-length%08x" % (code, length)
                path = work(name + ".geo")
                with open(path, "wb") as f:
                    f.write(self.crafted(code, length))
                with self.subTest(section=code, length="0x%08X" % length, via="files"):
                    out = work(name + "-copy.geo")
                    rc, _, err = run([ARGS.copy, path, out])
                    self.assertEqual(rc, 1, err)
                    self.assertRegex(err, r"^geo-copy: %s: load failed with code \d+: " % re.escape(path))
                    self.assertFalse(os.path.exists(out), "a refused load wrote " + out)
                with self.subTest(section=code, length="0x%08X" % length, via="standard streams"):
                    rc, stdout, err = run([ARGS.copy, "-", "-"], self.crafted(code, length))
                    self.assertEqual(rc, 1, err)
                    self.assertRegex(err, r"^geo-copy: the standard input: load failed with code \d+: ")
                    self.assertEqual(stdout, b"")


def main():
    global ARGS

    def options(p):
        # A copy of a few KB takes well under a second, also under wine.
        p.add_argument("--time-limit", type=float, default=30)
        p.add_argument("--emulator", nargs=argparse.REMAINDER, default=[])
    ARGS = tool_test.start(("copy", "demo", "work"), configure=options)
    tool_test.main()


if __name__ == "__main__":
    main()
