"""dxf_in_test.py -- geo-convert IN.dxf -o OUT.geo on drawings of other writers.

A table of inputs, each with the elements it must give and what it may leave
out: one drawing of every kind the importer maps, written by ezdxf as R12,
R2000, R2007, R2018 and binary R2018; a drawing written by dxflib (a small
C++ program, --dxflib-writer); damaged files (cut short, a bad group code,
not DXF at all); an element the library refuses (a polyline of more
sides than a profile record can frame). Then the round trips geo -> DXF ->
geo of the demo and of ezdxf's drawing of every kind, both files decoded by
geoexport.read and compared element by element in world coordinates
(geo_compare.py) to 1e-9; and geoexport.from_dxf called in the test's own
process, twice, where only the first database has model 0.
"""
import argparse
import copy
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import math

import ezdxf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import geo_compare  # noqa: E402

ARGS = None
geoexport = None  # the package of the build tree (--package), imported in main()


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=600, **kw)


def inspect(path):
    r = run(ARGS.inspect, "--json", "--records", path)
    assert r.returncode == 0, r.stdout + r.stderr
    return json.loads(r.stdout)


def records(report):
    """Section code -> its records' fields, of a geo-inspect --json --records report."""
    return {s["code"]: [r["fields"] for r in s["records"]] for s in report["sections"]
            if s.get("records") is not None and s.get("type") is not None}


def convert(dxf, geo, *options):
    env = dict(os.environ, GEOEXPORT_PYTHON=sys.executable)
    return run(ARGS.convert, dxf, "-o", geo, *options, env=env)


def counts(line):
    """{"segments": 7, ...} and {"HATCH": 1, ...} of the summary line."""
    m = re.search(r"created (.*); left out (.*?)(?:; set aside .*)?$", line)
    made = {k: int(n) for n, k in re.findall(r"(\d+) (\w+)", m.group(1))}
    left = {k: int(n) for n, k in re.findall(r"(\d+) ([^,]+)", m.group(2))}
    return made, left


def every_kind(version):
    """One drawing of every entity kind mapped (those the version has)."""
    doc = ezdxf.new(version)
    doc.layers.add("Walls", color=1)
    doc.layers.add("L7", color=3)
    msp = doc.modelspace()
    msp.add_point((1, 2, 3))
    line = msp.add_line((0, 0, 0), (10, 0, 0), dxfattribs={"layer": "Walls"})
    msp.add_circle((5, 5), 2, dxfattribs={"color": 5, "layer": "L7"})
    msp.add_arc((0, 0), 3, 10, 100, dxfattribs={"extrusion": (0, 1, 1)})
    msp.add_polyline2d([(0, 0), (4, 0), (4, 4)], dxfattribs={"closed": True})
    msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
    msp.add_text("Hello \u00b0", dxfattribs={"insert": (1, 1), "height": 2, "rotation": 30})
    block = doc.blocks.new("BOLT")
    block.add_circle((0, 0), 1)
    block.add_line((-1, 0), (1, 0))
    nest = doc.blocks.new("NEST")
    nest.add_blockref("BOLT", (3, 0))
    nest.add_point((0, 0))
    msp.add_blockref("BOLT", (30, 30), dxfattribs={"rotation": 45, "xscale": 2, "yscale": 2})
    msp.add_blockref("NEST", (40, 0))
    msp.add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0)).render()
    msp.add_radius_dim(center=(5, 5), radius=2, angle=45).render()
    msp.add_solid([(0, 0), (1, 0), (0, 1)])  # its sides and a filled profile
    msp.add_arc((0, 0), 1, 30, 30)  # an arc of no sweep: not taken over, counted
    if version != "R12":
        msp.add_lwpolyline([(0, 0, 0), (4, 0, 0.5), (4, 4, 0), (0, 4, -0.3)], format="xyb", close=True)
        msp.add_spline(fit_points=[(0, 0), (2, 3), (5, 1), (8, 4)])
        msp.add_ellipse((20, 0), major_axis=(4, 1), ratio=0.5, start_param=0.3, end_param=2.0)
        msp.add_ellipse((30, 0), major_axis=(2, 0), ratio=1.0)
        msp.add_mtext("two\\Plines", dxfattribs={"insert": (0, 20), "char_height": 1.5})
        msp.add_leader([(0, 0), (5, 5)])
        doc.groups.new("PAIR").extend([line])
    return doc


# Elements created per kind, counted by hand from every_kind(): R12 has a
# point and the NEST block's; the LINE, the closed 2D polyline's 3 sides,
# the 3D polyline's 2 and BOLT's line in both of its inserts; the CIRCLE and
# BOLT's twice; the ARC; the TEXT; the linear and radius DIMENSIONs; a model
# for each insert (BOLT, NEST, BOLT inside NEST); a profile per polyline; the
# SOLID's 3 sides and its profile.
COMMON = {"points": 2, "segments": 8 + 3, "circles": 3, "arcs": 1, "texts": 1, "dimensions": 2,
          "models": 3, "profiles": 2 + 1}
# Later versions add the LWPOLYLINE (2 sides, 2 bulged arcs, a profile), the
# SPLINE, the stretched ELLIPSE (a model and an arc in it), the round one (a
# circle), the MTEXT's 2 lines, the LEADER (a dimension) and the GROUP.
LATER = {"segments": 2, "arcs": 2 + 1, "profiles": 1, "splines": 1, "models": 1, "circles": 1, "texts": 2,
         "dimensions": 1, "groups": 1}


def expected(version):
    made = dict(COMMON)
    if version != "R12":
        for k, n in LATER.items():
            made[k] = made.get(k, 0) + n
    return {k: n for k, n in made.items() if n}, {"ARC": 1}


class Writers(unittest.TestCase):
    def work(self, name):
        path = os.path.join(ARGS.work, name)
        if os.path.exists(path):
            os.remove(path)
        return path

    def test_ezdxf_versions(self):
        for version, binary in (("R12", False), ("R2000", False), ("R2007", False), ("R2018", False),
                                ("R2018", True)):
            with self.subTest(version=version, binary=binary):
                dxf = self.work("ezdxf-%s%s.dxf" % (version, "-bin" if binary else ""))
                every_kind(version).saveas(dxf, fmt="bin" if binary else "asc")
                geo = self.work(os.path.basename(dxf) + ".geo")
                r = convert(dxf, geo)
                self.assertEqual(r.returncode, 0, r.stderr)
                made, left = counts(r.stderr.strip().splitlines()[-1])
                want_made, want_left = expected(version)
                self.assertEqual(made, want_made, r.stderr)
                self.assertEqual(left, want_left)
                report = inspect(geo)
                self.assertTrue(report["valid"])
                recs = records(report)
                # the arc in the plane of its extrusion: the normal column
                arc = [a for a in recs[105] if abs(a["radius"] - 3) < 1e-12][0]
                n = [row[2] for row in arc["orientation"]]
                self.assertAlmostEqual(n[1], 2 ** -0.5, places=12)
                self.assertAlmostEqual(n[2], 2 ** -0.5, places=12)
                # the text, in Windows-1252, rotated 30 degrees
                text = [t for t in recs[108] if t["text"].startswith("Hello")][0]
                self.assertEqual(text["text"], "Hello \u00b0")
                self.assertAlmostEqual(text["x_axis"]["y"], 0.5, places=6)
                # layer L7 keeps its number; the circle's colour is ACI 5, blue (3)
                circle = [c for c in recs[104] if abs(c["radius"] - 2) < 1e-12][0]
                self.assertEqual(recs[10][circle["attr_index"]]["layers"], [7])
                self.assertEqual(recs[10][circle["attr_index"]]["colour"], 3)

    def test_strict_refuses_and_keeps_the_target(self):
        dxf = self.work("strict.dxf")
        every_kind("R2000").saveas(dxf)
        geo = self.work("strict.geo")
        with open(geo, "wb") as f:
            f.write(b"earlier")
        r = convert(dxf, geo, "--strict")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("left out 1 ARC", r.stderr)
        with open(geo, "rb") as f:
            self.assertEqual(f.read(), b"earlier")

    def test_dxflib(self):
        if not ARGS.dxflib_writer:
            self.skipTest("dxflib not found at configure time (libdxflib-dev)")
        dxf = self.work("dxflib.dxf")
        r = run(ARGS.dxflib_writer, dxf)
        self.assertEqual(r.returncode, 0, r.stderr)
        geo = self.work("dxflib.geo")
        r = convert(dxf, geo)
        self.assertEqual(r.returncode, 0, r.stderr)
        made, left = counts(r.stderr.strip().splitlines()[-1])
        self.assertEqual(made, {"points": 1, "segments": 1, "circles": 1, "arcs": 1, "texts": 1})
        self.assertEqual(left, {})
        recs = records(inspect(geo))
        self.assertEqual(recs[108][0]["text"], "dxflib")
        self.assertAlmostEqual(recs[105][0]["end_angle"] - recs[105][0]["start_angle"], 1.5707963267948966, 12)

    def test_damaged(self):
        good = self.work("good.dxf")
        every_kind("R2000").saveas(good)
        with open(good, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        bad_code = lines[:]
        at = next(i for i, l in enumerate(lines) if l.strip() == b"LINE") + 1
        bad_code[at - 2] = b"  xx"  # the group code before "LINE"
        cases = [
            # name, bytes, exit status, what stderr says
            # cut after a whole group code and value pair, near the middle
            # (a cut inside a group code line is a bad group code, below)
            ("cut.dxf", b"\n".join(lines[: 2 * (len(lines) // 4)]) + b"\n", 0, "damaged"),
            ("badcode.dxf", b"\n".join(bad_code), 2, "cannot read the DXF"),
            ("notdxf.dxf", b"this is no drawing\n", 2, "cannot read the DXF"),
            ("empty.dxf", b"", 2, "cannot read the DXF"),
        ]
        for name, content, status, says in cases:
            with self.subTest(name=name):
                dxf = self.work(name)
                with open(dxf, "wb") as f:
                    f.write(content)
                geo = self.work(name + ".geo")
                r = convert(dxf, geo)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertEqual(os.path.exists(geo), status == 0)
                self.assertNotIn("Traceback", r.stderr)
                if status == 0:
                    self.assertTrue(inspect(geo)["valid"])
                    r = convert(dxf, geo, "--strict")
                    self.assertEqual(r.returncode, 1, r.stderr)

    def test_missing_input_and_usage(self):
        r = convert(self.work("missing.dxf"), self.work("missing.geo"))
        self.assertEqual(r.returncode, 2)
        self.assertIn("missing.dxf", r.stderr)
        r = run(ARGS.convert, self.work("x.dxf"))
        self.assertEqual(r.returncode, 2)
        self.assertIn("-o OUT.geo", r.stderr)

    def test_library_that_does_not_load(self):
        dxf = self.work("noload.dxf")
        every_kind("R2000").saveas(dxf)
        geo = self.work("noload.geo")
        missing = os.path.join(ARGS.work, "no-such-library.so")
        r = run(ARGS.convert, dxf, "-o", geo, env=dict(os.environ, GEOEXPORT_PYTHON=sys.executable,
                                                        GEOEXPORT_LIBRARY=missing))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("cannot load the library: " + missing, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertFalse(os.path.exists(geo))

    def test_refused_element(self):
        # A profile record frames at most (65535 - 158) / 6 = 10896 members
        # (its 16-bit length prefix): a closed polyline of 11000 sides gives
        # its sides, and the library refuses their profile.
        doc = ezdxf.new("R2000")
        sides = 11000
        pts = [(math.cos(2 * math.pi * k / sides), math.sin(2 * math.pi * k / sides)) for k in range(sides)]
        doc.modelspace().add_lwpolyline(pts, close=True)
        dxf = self.work("refused.dxf")
        doc.saveas(dxf)
        geo = self.work("refused.geo")
        with open(geo, "wb") as f:
            f.write(b"earlier")
        r = convert(dxf, geo)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("refused: LWPOLYLINE: DB_Create_Profile_Tmp returned -1", r.stderr)
        self.assertIn("not written (elements refused)", r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        with open(geo, "rb") as f:
            self.assertEqual(f.read(), b"earlier")


class Round_Trip(unittest.TestCase):
    def round_trip(self, geo):
        dxf = geo + ".dxf"
        r = run(ARGS.convert, geo, "-o", dxf)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        back = geo + ".back.geo"
        r = convert(dxf, back, "--strict")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(inspect(back)["valid"])
        return geo_compare.differences(geoexport.read(geo), geoexport.read(back))

    def test_demo(self):
        geo = os.path.join(ARGS.work, "demo.geo")
        r = run(ARGS.demo, geo)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.round_trip(geo), [])

    def test_every_kind(self):
        # ezdxf's drawing of every kind, brought in, taken out and back
        dxf = os.path.join(ARGS.work, "kinds.dxf")
        every_kind("R2000").saveas(dxf)
        geo = os.path.join(ARGS.work, "kinds.geo")
        r = convert(dxf, geo)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.round_trip(geo), [])

    def test_comparer_sees_a_change(self):
        geo = os.path.join(ARGS.work, "demo2.geo")
        r = run(ARGS.demo, geo)
        self.assertEqual(r.returncode, 0, r.stderr)
        a = geoexport.read(geo)
        self.assertGreater(len(a.segments), 0)
        self.assertEqual(geo_compare.differences(a, a), [])
        b = copy.deepcopy(a)
        b.segments[0].end_point[0] += 1e-6
        diffs = geo_compare.differences(a, b)
        self.assertEqual(len(diffs), 1, diffs)
        self.assertTrue(diffs[0].startswith(a.segments[0].attributes.name + ":"), diffs)


class In_Process(unittest.TestCase):
    def test_from_dxf_twice(self):
        # The library makes model 0 only in a process's first database: the
        # second conversion must place its inserts in the world all the same.
        dxf = os.path.join(ARGS.work, "twice.dxf")
        every_kind("R2000").saveas(dxf)
        results = []
        for k in range(2):
            geo = os.path.join(ARGS.work, "twice-%d.geo" % k)
            summary = geoexport.from_dxf(dxf, geo, library=ARGS.library)
            made, left = counts(summary.line())
            self.assertEqual((made, left), expected("R2000"))
            self.assertEqual(summary.refused, [])
            self.assertTrue(inspect(geo)["valid"])
            results.append(geoexport.read(geo))
        self.assertEqual(geo_compare.differences(results[0], results[1]), [])
        # the BOLT insert at (30, 30), rotated 45 degrees and scaled by 2
        bolt = [m for m in results[1].models if abs(m.mat_local[0][3] - 30) < 1e-12]
        self.assertEqual(len(bolt), 1)
        self.assertAlmostEqual(bolt[0].mat_local[0][0], 2 * math.cos(math.pi / 4), places=12)

    def test_package_imports_without_ezdxf(self):
        code = ("import sys; sys.modules['ezdxf'] = None; import geoexport, geoexport.dxf_in; "
                "print(geoexport.from_dxf.__name__, geoexport.Database.__name__)")
        r = run(sys.executable, "-c", code, env=dict(os.environ, PYTHONPATH=ARGS.package))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["from_dxf", "Database"])
        code = ("import sys; sys.modules['ezdxf'] = None; import geoexport.dxf_in as d; "
                "sys.exit(d.main(['a.dxf', 'b.geo']))")
        r = run(sys.executable, "-c", code, env=dict(os.environ, PYTHONPATH=ARGS.package))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("reading DXF needs ezdxf", r.stderr)


def main():
    global ARGS, geoexport
    p = argparse.ArgumentParser()
    for name in ("convert", "inspect", "demo", "work", "package", "library"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--dxflib-writer", default="")
    ARGS, rest = p.parse_known_args()
    sys.path.insert(0, ARGS.package)
    import geoexport as package
    geoexport = package
    if os.path.isdir(ARGS.work):
        shutil.rmtree(ARGS.work)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
