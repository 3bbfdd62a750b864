#!/usr/bin/env python3
"""geo-inspect on a file of a million empty sections: its peak memory stays
under a bound set by the file's size (five times the file and 16 MB), with
text and with --json, and every fault is counted although only the first
hundred of each kind are listed.

  many_sections_test.py --inspect EXE --work DIR [--sanitized]
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import unittest

p = argparse.ArgumentParser()
p.add_argument("--inspect", required=True)
p.add_argument("--work", required=True)
p.add_argument("--sanitized", action="store_true")
ARGS, rest = p.parse_known_args()

SECTIONS = 1000000


def section(code, count, flag, number, body):
    return struct.pack("<HIIHI", code, 10 + len(body), count, flag, number) + body


def text(t):
    return bytes([len(t)]) + t


def many_sections():
    """A header, section 40 and a directory of no sections (every entry code
    0, so the 19 types every database has are 19 errors), then SECTIONS empty
    sections of code 0: each is an unknown code after the directory."""
    header = section(1, 1, 0, 1, text(b"GEOMETRY") + text(b"2.02") + struct.pack("<I", 0) + text(b"p")
                     + text(b"1") + struct.pack("<I", 0))
    directory = section(2, 256, 0, 1, struct.pack("<Hi", 0, -1) * 256)
    return header + section(40, 1, 0, 1, struct.pack("<H", 1)) + directory + section(0, 0, 0, 0, b"") * SECTIONS


def run(out_path, *args):
    """Exit status and peak resident bytes of a run, its output written to
    out_path. A child's peak counts the memory of the process it was forked
    from, so every run comes before this one reads any report."""
    with open(out_path, "wb") as out:
        proc = subprocess.Popen([ARGS.inspect, *args], stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024


class ManySections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.work, exist_ok=True)
        cls.path = os.path.join(ARGS.work, "many.geo")
        data = many_sections()
        with open(cls.path, "wb") as f:
            f.write(data)
        cls.size = len(data)
        del data
        cls.bound = 5 * cls.size + (16 << 20)
        cls.text_path = os.path.join(ARGS.work, "many.txt")
        cls.json_path = os.path.join(ARGS.work, "many.json")
        cls.text_run = run(cls.text_path, cls.path)
        cls.json_run = run(cls.json_path, "--json", cls.path)

    def check_memory(self, peak):
        if ARGS.sanitized:
            self.skipTest("the sanitizers' own memory has no such bound")
        self.assertLessEqual(peak, self.bound, "peak %d bytes for a file of %d" % (peak, self.size))

    def test_the_text_report_counts_every_fault_in_bounded_memory(self):
        status, peak = self.text_run
        self.assertEqual(status, 1)
        with open(self.text_path) as f:
            lines = f.read().splitlines()
        total = next(l for l in lines if l.startswith("total:"))
        self.assertEqual(total, "total: %d sections, 258 records, %d bytes; %d errors"
                         % (SECTIONS + 3, self.size, 2 * SECTIONS + 19))
        first = 16 + 26 + 18 + 16 + 256 * 6  # the first empty section
        listed = [l for l in lines[lines.index(total) + 1:] if "unknown section code 0" in l]
        self.assertEqual(len(listed), 101)  # 100 listed and the line that counts the rest
        self.assertEqual(listed[-1], "offset %d: and %d more like: unknown section code 0"
                         % (first + 100 * 16, SECTIONS - 100))
        self.check_memory(peak)

    def test_the_json_report_counts_every_fault_in_bounded_memory(self):
        status, peak = self.json_run
        self.assertEqual(status, 1)
        with open(self.json_path) as f:
            doc = json.load(f)
        self.assertEqual((doc["saves"], doc["errors"], doc["warnings"]), (1, 2 * SECTIONS + 19, 0))
        self.assertEqual(len(doc["sections"]), SECTIONS + 3)
        self.assertLess(len(doc["findings"]), 300)
        self.check_memory(peak)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
