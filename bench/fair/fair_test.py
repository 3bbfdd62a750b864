#!/usr/bin/env python3
"""geo_bench_fair and the byte check of scripts/bench-compare.sh, on small
drawings: a smoke run of every phase, heap state and figure; the program's
refusals of bad options and of a folder it cannot write; the fields the
fair baseline of creation derives against the library's file; and
scripts/same-bytes.sh, which must pass two runs of geo_same_bytes and fail
on any byte that differs outside the time written.

  fair_test.py --bench EXE --same-bytes EXE --compare SCRIPT --fields EXE [--inspect EXE] --work DIR
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import unittest

ARGS = None

# Every figure a drawing's report gives, and the ones only the cold heap has.
PHASES = ("create", "append", "present", "fair", "save", "raw_wb_sync", "raw_sync", "raw_plain", "e2e")
FIGURES = {p + s for p in PHASES for s in ("_ms", "_user_ms", "_sys_ms", "_minflt")} | {
    "wb_fsync_ms", "fsync_ms", "file_bytes",
    "create_per_present", "create_per_fair", "create_per_append", "save_per_raw_wb_sync", "save_per_raw_sync",
    "save_per_raw_plain", "e2e_per_host_present", "e2e_per_host", "append_per_present",
    "raw_sync_per_raw_wb", "e2e_Melem_s", "host_present_e2e_Melem_s", "host_e2e_Melem_s"}
COLD_FIGURES = {"rss_create_B_elem", "rss_e2e_B_elem", "records_B_elem", "rss_create_per_records",
                "rss_e2e_per_records"}
# What a named element's records take on a 64-bit target, by the layouts
# the store copies: a segment record of 64 bytes and an attribute block of
# 72.
SEGMENT_RECORD_BYTES = 64 + 72


def work(*parts):
    return os.path.join(ARGS.work, *parts)


def run(argv, env=None, cwd=None):
    p = subprocess.run([str(a) for a in argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, env=env, cwd=cwd, timeout=600)
    return p.returncode, p.stdout, p.stderr


def bench_env(folder):
    env = dict(os.environ)
    env["GEOEXPORT_BENCH_DIR"] = folder
    return env


class SmokeRun(unittest.TestCase):
    """One small run of everything: it ends, reports every figure with a
    sane value, measures the same file in both heaps and leaves nothing
    behind in its folder."""

    @classmethod
    def setUpClass(cls):
        cls.folder = work("smoke")
        os.makedirs(cls.folder)
        tsv = work("smoke.tsv")
        cls.rc, cls.out, cls.err = run(
            [ARGS.bench, "--elements", 4000, "--rounds", 1, "--warmup", 1, "--heap", "both",
             "--label", "smoke", "--tsv", tsv], env=bench_env(cls.folder))
        cls.rows = {}
        if os.path.exists(tsv):
            with open(tsv) as f:
                for line in f:
                    label, drawing, metric, median, low, high = line.rstrip("\n").split("\t")
                    cls.rows[(drawing, metric)] = (label, float(median), float(low), float(high))

    def test_ends_and_reports_every_figure(self):
        self.assertEqual(self.rc, 0, self.err)
        for drawing in ("segments", "mixed", "segments-cold", "mixed-cold"):
            wanted = FIGURES | (COLD_FIGURES if drawing.endswith("-cold") else set())
            got = {m for (d, m) in self.rows if d == drawing}
            with self.subTest(drawing=drawing):
                self.assertEqual(got, wanted)
                for metric in got:
                    label, median, low, high = self.rows[(drawing, metric)]
                    self.assertEqual(label, "smoke")
                    self.assertTrue(math.isfinite(median) and low <= median <= high, metric)
                    self.assertGreaterEqual(low, 0, metric)
                    if "_per_" in metric or metric.endswith("_Melem_s"):
                        self.assertGreater(median, 0, metric)

    def test_notes_the_machine(self):
        self.assertEqual(self.rc, 0, self.err)
        self.assertRegex(self.out, r"load average \d+\.\d\d")

    def test_same_file_in_both_heaps(self):
        self.assertEqual(self.rc, 0, self.err)
        for drawing in ("segments", "mixed"):
            warm = self.rows[(drawing, "file_bytes")][1]
            cold = self.rows[(drawing + "-cold", "file_bytes")][1]
            self.assertEqual(warm, cold, drawing)
            self.assertGreater(warm, 0)

    def test_memory_against_the_records(self):
        self.assertEqual(self.rc, 0, self.err)
        records = self.rows[("segments-cold", "records_B_elem")][1]
        self.assertEqual(records, SEGMENT_RECORD_BYTES)
        # The database holds at least its records, and the save's peak
        # comes on top of the creation's.
        for drawing in ("segments-cold", "mixed-cold"):
            create = self.rows[(drawing, "rss_create_B_elem")][1]
            whole = self.rows[(drawing, "rss_e2e_B_elem")][1]
            self.assertGreaterEqual(whole, create, drawing)
            self.assertGreater(create, 0, drawing)

    def test_leaves_nothing_behind(self):
        self.assertEqual(self.rc, 0, self.err)
        self.assertEqual(os.listdir(self.folder), [])


class Refusals(unittest.TestCase):
    def test_bad_options_exit_1_with_a_reason(self):
        cases = [
            (["--heap", "lukewarm"], "--heap is warm, cold or both"),
            (["--drawing", "circles"], "--drawing is segments, mixed or all"),
            (["--rounds", "0"], "--rounds must be 1 or more"),
            (["--warmup", "-1"], "--warmup 0 or more"),
            (["--elements", "10"], "--elements must be 2000 to 10^8"),
            (["--rounds"], "--rounds needs a value"),
            (["--fast"], "usage: geo_bench_fair"),
            (["--child-sample", work("x")], "a child round needs one drawing"),
            (["--drawing", "segments", "--child-sample", work("x"), "--child-shape", "1,2"],
             "--child-shape: not a list of counts"),
            (["--drawing", "segments", "--child-sample", work("x"), "--child-shape", ",".join(["1"] * 17)],
             "--child-shape: too many counts"),
        ]
        for argv, reason in cases:
            with self.subTest(argv=argv):
                rc, out, err = run([ARGS.bench] + argv, env=bench_env(ARGS.work))
                self.assertEqual(rc, 1, out + err)
                self.assertIn(reason, err)

    def test_a_folder_it_cannot_write_fails_the_run(self):
        missing = work("no such folder")
        small = ["--elements", 2000, "--rounds", 1, "--warmup", 0, "--drawing", "segments"]
        cases = [
            ("the files", missing, ["--heap", "warm"], r"geo_bench_fair: the save into .*no such folder.* failed"),
            ("a cold round's files", missing, ["--heap", "cold"], r"geo_bench_fair: the child round failed"),
            ("the table", ARGS.work, ["--heap", "warm", "--tsv", os.path.join(missing, "t.tsv")],
             r"geo_bench_fair: cannot open .*no such folder"),
        ]
        for name, folder, argv, reason in cases:
            with self.subTest(name):
                rc, out, err = run([ARGS.bench] + small + argv, env=bench_env(folder))
                self.assertEqual(rc, 1, out + err)
                self.assertRegex(err, reason)


class SameBytes(unittest.TestCase):
    """The byte check before any timing: two runs of the same build pass,
    and one changed byte anywhere but in the time written fails it."""

    TIME_AT = 30  # the 4 bytes of the time written

    @classmethod
    def setUpClass(cls):
        cls.first, cls.second = work("bytes-1"), work("bytes-2")
        for d in (cls.first, cls.second):
            os.makedirs(d)
            rc, out, err = run([ARGS.same_bytes, d])
            assert rc == 0, out + err

    def check(self, a, b):
        return run([ARGS.compare, a, b])

    def copy_with(self, name, change):
        """The first folder again, mixed.geo as a link to its file and
        random.geo as a copy changed by change(bytes)."""
        d = work("bytes-" + name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        os.link(os.path.join(self.first, "mixed.geo"), os.path.join(d, "mixed.geo"))
        with open(os.path.join(self.first, "random.geo"), "rb") as h:
            data = bytearray(h.read())
        with open(os.path.join(d, "random.geo"), "wb") as h:
            h.write(change(data))
        return d

    def test_two_runs_of_one_build_agree(self):
        rc, _, err = self.check(self.first, self.second)
        self.assertEqual(rc, 0, err)

    def test_the_time_written_is_set_aside(self):
        def new_time(data):
            for i in range(self.TIME_AT, self.TIME_AT + 4):
                data[i] ^= 0xFF
            return data
        rc, _, err = self.check(self.first, self.copy_with("time", new_time))
        self.assertEqual(rc, 0, err)

    def test_other_bytes_fail(self):
        def flip(at):
            def change(data):
                data[at if at >= 0 else len(data) + at] ^= 0x01
                return data
            return change
        size = os.path.getsize(os.path.join(self.first, "random.geo"))
        cases = [("before the time", flip(self.TIME_AT - 1), "first at offset 29"),
                 ("after the time", flip(self.TIME_AT + 4), "first at offset 34"),
                 ("the last byte", flip(-1), "first at offset %d" % (size - 1)),
                 ("one byte more", lambda d: d + b"\0", "%d bytes against %d" % (size, size + 1)),
                 ("one byte fewer", lambda d: d[:-1], "%d bytes against %d" % (size, size - 1))]
        for name, change, why in cases:
            with self.subTest(name):
                rc, _, err = self.check(self.first, self.copy_with(name.replace(" ", "-"), change))
                self.assertEqual(rc, 1, err)
                self.assertIn("random.geo differs (%s)" % why, err)

    def test_a_missing_file_is_an_error(self):
        d = self.copy_with("missing", lambda data: data)
        os.remove(os.path.join(d, "mixed.geo"))
        rc, _, err = self.check(self.first, d)
        self.assertEqual(rc, 2, err)
        self.assertIn("no " + os.path.join(d, "mixed.geo"), err)


class FairFields(unittest.TestCase):
    """The fair baseline of creation derives what the library derives: the
    boxes of its composites and splines, its texts' planes and the marks a
    dimension leaves on its members, as the library's file of the same
    drawing holds them (read by geo-inspect). A baseline that skipped or
    cheapened a field would be faster for the wrong reason."""

    ROUNDS = 2  # the second round's composites refer to the first's arcs

    @classmethod
    def setUpClass(cls):
        if ARGS.inspect is None:
            raise unittest.SkipTest("no geo-inspect in this build")
        geo, fields = work("fields.geo"), work("fields.txt")
        rc, out, err = run([ARGS.fields, geo, fields, cls.ROUNDS])
        assert rc == 0, out + err
        rc, out, err = run([ARGS.inspect, "--records", "--json", geo])
        assert rc == 0, out + err
        cls.file = {s["holds"]: [r["fields"] for r in s["records"]] for s in json.loads(out)["sections"]}
        cls.derived = {}
        with open(fields) as f:
            for line in f:
                kind, *values = line.split()
                cls.derived.setdefault(kind, []).append(values)

    def test_boxes(self):
        for kind, section in (("profile", "profiles"), ("group", "groups"), ("dimension", "dimensions"),
                              ("family", "families"), ("spline", "splines")):
            records = self.file[section]
            with self.subTest(kind):
                self.assertEqual(len(self.derived[kind]), len(records))
                self.assertGreater(len(records), 0)
                for (index, *box), record in zip(self.derived[kind], records):
                    e = record["extents"]
                    want = [e[k] for k in ("min_x", "min_y", "min_z", "max_x", "max_y", "max_z")]
                    got = [float(v) for v in box]
                    # Floats of the same sums; the library's tolerances and
                    # quarter turns from the maths library move an ulp or so.
                    for g, w in zip(got, want):
                        self.assertAlmostEqual(g, w, delta=1e-6 * max(1.0, abs(w)),
                                               msg="%s %s: %s against %s" % (kind, index, got, want))

    def test_text_planes(self):
        planes = [int(v[1]) for v in self.derived["plane"]]
        self.assertEqual(planes, [r["plane"] for r in self.file["texts"]])

    def test_measured_members(self):
        blocks = self.file["attributes"]
        segments = self.file["segments"]
        marked = {i for i, s in enumerate(segments) if blocks[s["attr_index"]]["phys_dep"] == 1}
        self.assertGreater(len(marked), 0)
        self.assertEqual({int(v[0]) for v in self.derived["measured"]}, marked)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    for name in ("bench", "same-bytes", "compare", "fields", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--inspect")
    ARGS, rest = p.parse_known_args()
    ARGS.work = os.path.abspath(ARGS.work)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
