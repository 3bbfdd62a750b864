#!/usr/bin/env python3
"""geo-diff on a table of pairs of files: the drawing of diff_writer.cpp
against itself saved again and against each of its variants (a coordinate
moved by less and by more than the tolerance, a renamed element, a member
added to a profile, a model moved, an element added, another program
version, two elements at each other's places, a file of two saves), with
the lines and exit status each must give, stored and as drawn (--world);
a profile member naming a record the file lacks (a warning, compared); the
same in JSON, parsed; the demo's file against a copy
with another time stamp and one with a coordinate moved (bytes changed
where the format says); then files it must refuse with exit status 2:
damaged and truncated copies, a missing file, bad arguments.

  diff_test.py --diff EXE [--writer EXE] [--demo EXE] --work DIR [--emulator PROGRAM ARGS...]

--emulator runs geo-diff and the demo under it (scripts/wine-run.sh for
the Windows builds, which have no writer: the pairs of the writer's files
are then skipped).
"""
import argparse
import json
import os
import shutil
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import subprocess  # noqa: E402
import tool_test  # noqa: E402
import unittest  # noqa: E402

NEEDS_WRITER = unittest.skipUnless("--writer" in sys.argv, "the Windows builds have no writer of the drawing")
NEEDS_DEMO = unittest.skipUnless("--demo" in sys.argv, "no --demo given")

ARGS = None
# The time stamp: 4 bytes after the header section's 16-byte header and its
# two texts, "GEOMETRY" and "2.02", each with its length byte.
TIME_AT = 16 + 1 + 8 + 1 + 4
SEGMENTS = 103  # the segments' section code


def work(name):
    return os.path.join(ARGS.work, name)


def diff(*argv, stdin=None):
    return subprocess.run(list(ARGS.emulator) + [ARGS.diff] + [str(a) for a in argv], capture_output=True,
                          cwd=ARGS.work, input=stdin, timeout=300)


def demo():
    """The demo's file, demo.geo."""
    path = work("demo.geo")
    if not os.path.exists(path):
        tool_test.run(ARGS.work, *ARGS.emulator, ARGS.demo, path, expect=0, timeout=300)
    return path


def base():
    """The file the refusals damage, base.geo: the writer's drawing, or a
    copy of the demo's."""
    if ARGS.writer:
        return write("base")
    if not os.path.exists(work("base.geo")):
        shutil.copy(demo(), work("base.geo"))
    return work("base.geo")


def patched(source, name, change):
    """A copy of source, named name, whose bytes change(data) changed."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    data = change(data)
    with open(work(name), "wb") as f:
        f.write(data)
    return bytes(data)


def write(variant):
    path = work(variant + ".geo")
    if not os.path.exists(path):
        tool_test.run(ARGS.work, ARGS.writer, path, variant, expect=0)
    return path


def sections(data):
    """(code, offset, count) of each section, each found at the end of the
    one before: a 16-byte header, code (2 bytes) and length (4) first, the
    length counting from the byte after it."""
    out, at = [], 0
    while at + 16 <= len(data):
        code, length, count = struct.unpack_from("<HII", data, at)
        out.append((code, at, count))
        at += 6 + length
    return out


def segments_section(data):
    return [s for s in sections(data) if s[0] == SEGMENTS][0]


# variant, options, the lines geo-diff prints (base.geo against the variant).
PAIRS = [
    ("near", ["--tolerance", "0.001"], []),
    ("far", ["--tolerance", "0.001"], ['segments #0 "SEG1" / #0 "SEG1": end_point.x: 10 -> 10.003']),
    # a tolerance above the move hides it; the default (1e-9) shows the near one
    ("far", ["--tolerance", "0.01"], []),
    ("near", [], ['segments #0 "SEG1" / #0 "SEG1": end_point.x: 10 -> 10.0004']),
    # renamed: no name left to pair by, so by position; the profile's member
    # is the same element under its new name
    ("renamed", [], ['segments #1 "SEG2" / #1 "EDGE": name: "SEG2" -> "EDGE"']),
    ("member", [], ['profiles #0 "PF1" / #0 "PF1": members: [segments #0 "SEG1", segments #1 "SEG2"] -> '
                    '[segments #0 "SEG1", segments #1 "SEG2", segments #2 "SEG3"]']),
    ("model", [], ['models #1 "REF2" / #1 "REF2": mat_local[7]: 50 -> 60']),
    # SEG1 and SEG2 at each other's places: paired by name, and the
    # profile's members name the same elements
    ("swapped", [], []),
    ("swapped", ["--world"], []),
    ("extra", [], ["points: count: 1 -> 2", 'points - / #1 "PT2": only in extra.geo']),
    # of a file of two saves, the last: the drawing with PT2
    ("resaved", [], ["points: count: 1 -> 2", 'points - / #1 "PT2": only in resaved.geo']),
    # the program's version and date are the save's, compared when asked
    ("version", [], []),
    ("version", ["--header"], ['header #0 / #0: program_version: "2.0" -> "2.1"',
                               "header #0 / #0: program_date: 1000 -> 2000"]),
    # as drawn: the model moves its three segments up by 10 in the world
    # (a quarter turn maps (x, y) to (100 - y, 50 + x)), and is not itself
    # compared
    ("model", ["--world"], ['segments #0 "SEG1" / #0 "SEG1": start.y: 50 -> 60',
                            'segments #0 "SEG1" / #0 "SEG1": end.y: 60 -> 70',
                            'segments #1 "SEG2" / #1 "SEG2": start.y: 60 -> 70',
                            'segments #1 "SEG2" / #1 "SEG2": end.y: 60 -> 70',
                            'segments #2 "SEG3" / #2 "SEG3": start.y: 60 -> 70',
                            'segments #2 "SEG3" / #2 "SEG3": end.y: 50 -> 60']),
    # SEG1's end (10.003, 0) turned and moved: (100, 60.003)
    ("far", ["--world", "--tolerance", "0.001"], ['segments #0 "SEG1" / #0 "SEG1": end.y: 60 -> 60.003']),
    # as drawn, composites list their members by name (a profile from the
    # first of its turns either way, as a drawing keeps no start)
    ("renamed", ["--world"], ['segments #1 "SEG2" / #1 "EDGE": name: "SEG2" -> "EDGE"',
                              'profiles #0 "PF1" / #0 "PF1": members: ["SEG1", "SEG2"] -> ["EDGE", "SEG1"]']),
    ("member", ["--world"], ['profiles #0 "PF1" / #0 "PF1": members: ["SEG1", "SEG2"] -> ["SEG1", "SEG2", "SEG3"]']),
]


@NEEDS_WRITER
class Pairs(unittest.TestCase):
    def test_table(self):
        base = write("base")
        for variant, options, lines in PAIRS:
            with self.subTest(variant=variant, options=options):
                r = diff(*options, "base.geo", os.path.basename(write(variant)))
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout.decode().splitlines(), lines)
                self.assertEqual(r.returncode, 1 if lines else 0)
        self.assertTrue(os.path.exists(base))

    def test_saved_again(self):
        # The same calls saved again, with another time stamp: no difference,
        # the header compared or not.
        with open(write("base"), "rb") as f:
            data = bytearray(f.read())
        self.assertEqual(data[17:25], b"GEOMETRY")
        stamp = struct.unpack_from("<I", data, TIME_AT)[0]
        struct.pack_into("<I", data, TIME_AT, stamp ^ 0x5A5A5A5A)
        with open(work("again.geo"), "wb") as f:
            f.write(data)
        for options in ([], ["--header"], ["--world"]):
            r = diff(*options, "base.geo", "again.geo")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""), options)

    def test_dangling_reference(self):
        # PF1's first member names segment 99, which the file does not hold:
        # a warning of the decoder, not an error, so the files are compared.
        # The profile's record, after the section's 16-byte header: its
        # length (2), attr_index (4), kind, closed, mat (2 each), 15
        # doubles, the extents (6 floats), the member count (2), then each
        # member's code (2) and index (4).
        def dangling(data):
            at = [s for s in sections(data) if s[0] == 120][0][1] + 16
            member = at + 2 + 4 + 6 + 15 * 8 + 6 * 4 + 2
            self.assertEqual(struct.unpack_from("<Hi", data, member), (SEGMENTS, 0))
            struct.pack_into("<i", data, member + 2, 99)
            return data
        patched(write("base"), "dangling.geo", dangling)
        r = diff("base.geo", "dangling.geo")
        self.assertEqual((r.returncode, r.stderr), (1, b""))
        self.assertEqual(r.stdout.decode().splitlines(), [
            'profiles #0 "PF1" / #0 "PF1": members: [segments #0 "SEG1", segments #1 "SEG2"] -> '
            '[segments #99, segments #1 "SEG2"]'])

    def test_standard_input(self):
        with open(write("far"), "rb") as f:
            r = diff("base.geo", "-", stdin=f.read())
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout.decode(), 'segments #0 "SEG1" / #0 "SEG1": end_point.x: 10 -> 10.003\n')


@NEEDS_WRITER
class Json(unittest.TestCase):
    def report(self, *argv):
        r = diff("--json", *argv)
        self.assertEqual(r.stderr, b"")
        return r.returncode, json.loads(r.stdout)

    def test_differences(self):
        write("base")
        write("far")
        write("extra")
        rc, doc = self.report("base.geo", "far.geo")
        self.assertEqual(rc, 1)
        self.assertEqual((doc["schema_version"], doc["first"], doc["second"], doc["same"]),
                         (1, "base.geo", "far.geo", False))
        self.assertEqual(doc["differences"], [
            {"kind": "segments", "field": "end_point.x", "first": {"index": 0, "name": "SEG1", "value": 10},
             "second": {"index": 0, "name": "SEG1", "value": 10.003}}])
        rc, doc = self.report("base.geo", "extra.geo")
        self.assertEqual(rc, 1)
        self.assertEqual(doc["differences"], [
            {"kind": "points", "field": "count", "first": {"value": 1}, "second": {"value": 2}},
            {"kind": "points", "field": None, "first": None, "second": {"index": 1, "name": "PT2"}}])

    def test_references_and_same(self):
        write("base")
        write("member")
        rc, doc = self.report("base.geo", "member.geo")
        self.assertEqual(rc, 1)
        [d] = doc["differences"]
        self.assertEqual(d["field"], "members")
        self.assertEqual([m["name"] for m in d["second"]["value"]], ["SEG1", "SEG2", "SEG3"])
        self.assertEqual({m["kind"] for m in d["second"]["value"]}, {"segments"})
        rc, doc = self.report("--world", "base.geo", "base.geo")
        self.assertEqual((rc, doc["same"], doc["differences"], doc["world"]), (0, True, [], True))


@NEEDS_DEMO
class Demo(unittest.TestCase):
    """The demo's file: SEG1, the first record of the segments' section,
    runs from (10, 0, 0) to (150, 0, 0) in model 0, the world's frame."""

    @staticmethod
    def end_x_at(data):
        # after the section's 16-byte header: attr_index (4), the start (3 doubles)
        _, at, _ = segments_section(data)
        return at + 16 + 4 + 24

    def moved(self, by):
        def change(data):
            x_at = self.end_x_at(data)
            self.assertEqual(struct.unpack_from("<d", data, x_at)[0], 150.0)
            struct.pack_into("<d", data, x_at, 150.0 + by)
            return data
        name = "demo-moved-%g.geo" % by
        patched(demo(), name, change)
        return name

    def test_pairs(self):
        def restamped(data):
            struct.pack_into("<I", data, TIME_AT, struct.unpack_from("<I", data, TIME_AT)[0] ^ 0x00FF00FF)
            return data
        patched(demo(), "demo-again.geo", restamped)
        moved = self.moved(0.5)
        line = 'segments #0 "SEG1" / #0 "SEG1": end_point.x: 150 -> 150.5'
        for other, options, lines in (
                ("demo-again.geo", ["--header"], []),
                ("demo-again.geo", ["--world"], []),
                (moved, ["--tolerance", "0.1"], [line]),
                (moved, ["--tolerance", "1"], []),
                (moved, ["--world", "--tolerance", "0.1"], ['segments #0 "SEG1" / #0 "SEG1": end.x: 150 -> 150.5'])):
            with self.subTest(other=other, options=options):
                r = diff(*options, "demo.geo", other)
                self.assertEqual((r.stderr, r.returncode), (b"", 1 if lines else 0))
                self.assertEqual(r.stdout.decode().splitlines(), lines)
        with open(work(moved), "rb") as f:
            r = diff("-", "demo.geo", stdin=f.read())
        self.assertEqual((r.returncode, r.stdout.decode()), (1, 'segments #0 "SEG1" / #0 "SEG1": end_point.x: '
                                                                '150.5 -> 150\n'))

    def test_json(self):
        moved = self.moved(0.25)
        r = diff("--json", "demo.geo", moved)
        self.assertEqual((r.returncode, r.stderr), (1, b""))
        doc = json.loads(r.stdout)
        self.assertEqual((doc["first"], doc["second"], doc["same"], doc["tolerance"]),
                         ("demo.geo", moved, False, 1e-9))
        self.assertEqual(doc["differences"], [
            {"kind": "segments", "field": "end_point.x", "first": {"index": 0, "name": "SEG1", "value": 150},
             "second": {"index": 0, "name": "SEG1", "value": 150.25}}])


class Refused(unittest.TestCase):
    """Exit status 2 and one line on stderr, nothing on stdout."""

    def refused(self, argv, message):
        r = diff(*argv)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertTrue(r.stderr.decode().startswith(message), r.stderr)
        return r.stderr.decode()

    def damaged(self, name, change):
        patched(base(), name, change)
        with open(work(name), "rb") as f:
            return f.read()

    def test_damaged(self):
        # the segments' section says it holds one record more than it does
        def count(data):
            _, at, n = segments_section(data)
            self.assertGreater(n, 0)
            struct.pack_into("<I", data, at + 6, n + 1)
            return data
        data = self.damaged("count.geo", count)
        message = self.refused(["base.geo", "count.geo"], "geo-diff: count.geo: damaged: offset ")
        at = int(message.split("offset ")[1].split(":")[0])
        _, start, _ = segments_section(data)
        self.assertGreaterEqual(at, start)
        # either side
        self.refused(["count.geo", "base.geo"], "geo-diff: count.geo: damaged: offset ")

    def test_truncated(self):
        # cut in the middle of the second segment: 16 bytes of header, then
        # records of 52 bytes (attr_index and six doubles)
        def cut(data):
            _, at, _ = segments_section(data)
            return data[:at + 16 + 52 + 20]
        self.damaged("cut.geo", cut)
        self.refused(["base.geo", "cut.geo"], "geo-diff: cut.geo: damaged: offset ")
        self.damaged("empty.geo", lambda data: b"")
        self.refused(["empty.geo", "base.geo"], "geo-diff: empty.geo: damaged: offset 0: ")

    def test_missing_and_folders(self):
        base()
        self.refused(["base.geo", "missing.geo"], "geo-diff: missing.geo: No such file or directory")
        self.refused([".", "base.geo"], "geo-diff: .: Is a directory")

    def test_bad_arguments(self):
        base()
        usage = "usage: geo-diff "
        for argv in (["base.geo"], ["base.geo", "base.geo", "base.geo"], ["--no-such", "base.geo", "base.geo"],
                     ["-", "-"]):
            with self.subTest(argv=argv):
                self.assertIn(usage, self.refused(argv, "geo-diff: "))
        for value in ("abc", "-1", "nan", "inf", "", "1e999"):
            with self.subTest(tolerance=value):
                self.refused(["--tolerance", value, "base.geo", "base.geo"],
                             "geo-diff: --tolerance %s: a tolerance is a number of 0 or more" % value)


if __name__ == "__main__":
    ARGS = tool_test.start(("diff", "work"), ("writer", "demo"),
                           lambda p: p.add_argument("--emulator", nargs=argparse.REMAINDER, default=[]))
    tool_test.main()
