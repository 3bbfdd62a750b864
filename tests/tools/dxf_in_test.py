"""dxf_in_test.py -- geo-convert IN.dxf -o OUT.geo on drawings of other writers.

A table of inputs, each with the elements it must give and what it may leave
out: one drawing of every kind the importer maps, written by ezdxf as R12,
R2000, R2007, R2018 and binary R2018; a drawing written by dxflib (a small
C++ program, --dxflib-writer); damaged files (cut short, a bad group code,
not DXF at all); an element the library refuses (a polyline of more
sides than a profile record can frame). Then the round trips geo -> DXF ->
geo of the demo and of ezdxf's drawing of every kind, both files compared
element by element in world coordinates by geo-diff --world (--diff) to
1e-9; and geoexport.from_dxf called in the test's own process, twice, where
only the first database has model 0.
"""
import argparse
import errno
import importlib
import io
import json
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import time
import unittest

import math

import ezdxf

ARGS = None
geoexport = None  # the package of the build tree (--package), imported in main()


def run(*cmd, timeout=600, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=timeout, **kw)


def inspect(path):
    r = run(ARGS.inspect, "--json", "--records", path)
    assert r.returncode == 0, r.stdout + r.stderr
    return json.loads(r.stdout)


def records(report):
    """Section code -> its records' fields, of a geo-inspect --json --records report."""
    return {s["code"]: [r["fields"] for r in s["records"]] for s in report["sections"]
            if s.get("records") is not None and s.get("type") is not None}


def compare(a, b):
    """What geo-diff --world says differs between two geometry files, in
    world coordinates to 1e-9: its lines, empty when they are the same."""
    r = run(ARGS.diff, "--world", "--tolerance", "1e-9", a, b)
    assert r.returncode in (0, 1) and r.stderr == "", r.stdout + r.stderr
    assert (r.returncode == 0) == (r.stdout == ""), r.stdout
    return r.stdout.splitlines()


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
        x = self.work("x.dxf")
        every_kind("R12").saveas(x)
        r = run(ARGS.convert, x)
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


def header_section(data):
    """Whether data begins as the format's header section does: section code
    1 (2 bytes, little-endian), then after the 16-byte section header the
    text "GEOMETRY" with its length byte."""
    return data[:2] == b"\x01\x00" and data[16:25] == b"\x08GEOMETRY"


def limited():
    # A conversion that reads a device without end must stop at a ceiling,
    # not take the machine's memory. (Not under AddressSanitizer, whose
    # shadow memory alone is above any such ceiling: the time limit holds.)
    if "ASAN_OPTIONS" not in os.environ:
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


class Front_End(unittest.TestCase):
    """geo-convert as it starts the importer: which interpreter, with which
    path, and what reaches the importer's own parser; which inputs and
    outputs it refuses before starting it, and what it checks after."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(ARGS.work, "front")
        os.makedirs(cls.dir)
        cls.dxf = os.path.join(cls.dir, "kinds.dxf")
        every_kind("R2000").saveas(cls.dxf)
        with open(cls.dxf, "rb") as f:
            cls.dxf_bytes = f.read()
        cls.geo = os.path.join(cls.dir, "demo.geo")
        r = run(ARGS.demo, cls.geo)
        assert r.returncode == 0, r.stderr

    def folder(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path)
        return path

    def plant(self, folder, modules):
        """Packages in folder that, imported, leave a marker file there."""
        for module in modules:
            os.makedirs(os.path.join(folder, module))
            with open(os.path.join(folder, module, "__init__.py"), "w") as f:
                f.write("open(%r, 'w').write('imported')\nraise ImportError('planted')\n" %
                        os.path.join(folder, "imported-" + module))
        return lambda: sorted(n for n in os.listdir(folder) if n.startswith("imported-"))

    def test_the_current_folder_and_pythonpath_are_not_imported(self):
        here = self.folder("planted")
        markers = self.plant(here, ("geoexport", "ezdxf", "numpy"))
        elsewhere = self.folder("planted-path")
        markers_elsewhere = self.plant(elsewhere, ("geoexport", "ezdxf", "numpy"))
        shutil.copy(self.dxf, os.path.join(here, "in.dxf"))
        # ezdxf reads the ./ezdxf.ini of the folder it runs in: one that is
        # no configuration at all ended the run in a traceback
        with open(os.path.join(here, "ezdxf.ini"), "w") as f:
            f.write("planted, not a configuration\n[[[\n")
        env = dict(os.environ, GEOEXPORT_PYTHON=sys.executable, PYTHONPATH=elsewhere)
        r = run(ARGS.convert, "in.dxf", "-o", "out.geo", cwd=here, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual((markers(), markers_elsewhere()), ([], []))
        with open(os.path.join(here, "out.geo"), "rb") as f:
            self.assertTrue(header_section(f.read(32)))
        # asked for by GEOEXPORT_PYTHONPATH, a folder is searched before the
        # system's (and after the package's own)
        env = dict(os.environ, GEOEXPORT_PYTHON=sys.executable, GEOEXPORT_PYTHONPATH=elsewhere)
        r = run(ARGS.convert, "in.dxf", "-o", "asked.geo", cwd=here, env=env)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("reading DXF needs ezdxf", r.stderr)
        self.assertEqual((markers(), markers_elsewhere()), ([], ["imported-ezdxf"]))
        self.assertFalse(os.path.exists(os.path.join(here, "asked.geo")))

    def test_the_interpreter_is_not_looked_up_on_the_path(self):
        bin_dir = self.folder("fake-bin")
        marker = os.path.join(bin_dir, "ran")
        for name in ("python3", "python"):
            fake = os.path.join(bin_dir, name)
            with open(fake, "w") as f:
                f.write("#!/bin/sh\necho ran > '%s'\nexit 0\n" % marker)
            os.chmod(fake, 0o755)
        env = {k: v for k, v in os.environ.items() if k != "GEOEXPORT_PYTHON"}
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        out = os.path.join(self.dir, "path.geo")
        r = run(ARGS.convert, self.dxf, "-o", out, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(marker))
        self.assertTrue(inspect(out)["valid"])
        # the interpreter the build recorded is named by --help
        r = run(ARGS.convert, "--help")
        self.assertIn("GEOEXPORT_PYTHON", r.stdout)

    def test_an_interpreter_that_writes_nothing_is_an_error(self):
        out = os.path.join(self.dir, "nothing.geo")
        with open(out, "wb") as f:
            f.write(b"earlier")
        for python, says in ((shutil.which("true"), "wrote no geometry file"),
                             ("python3", "absolute path"),
                             (os.path.join(self.dir, "no-such-python"), "no-such-python")):
            with self.subTest(python=python):
                r = run(ARGS.convert, self.dxf, "-o", out, env=dict(os.environ, GEOEXPORT_PYTHON=python))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertIn("GEOEXPORT_PYTHON", r.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"earlier")

    def test_names_reach_the_importer_as_they_are(self):
        # (input's name, geo-convert's options, output's name, layer table's name or None)
        cases = [
            ("h.dxf", ["-o", "-h", "-f", "geo"], "-h", None),
            ("h.dxf", ["-o", "-h.geo"], "-h.geo", None),
            ("-dash.dxf", ["-o", "out.geo", "--layer-table", "-t.tsv"], "out.geo", "-t.tsv"),
            ("--", ["-o", "--strict.geo"], "--strict.geo", None),
            ("in.dxf", ["-o", "out.geo", "--layer-table=--"], "out.geo", "--"),
            ("a b \u00fc \u2300.dxf", ["-o", "\u00e9 c.geo", "--layer-table", "x --y"], "\u00e9 c.geo", "x --y"),
        ]
        for k, (name, argv, out, table) in enumerate(cases):
            with self.subTest(name=name, argv=argv):
                folder = self.folder("names-%d" % k)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(self.dxf_bytes)
                r = run(ARGS.convert, *argv, "--", name, cwd=folder,
                        env=dict(os.environ, GEOEXPORT_PYTHON=sys.executable))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("geo-convert: %s: " % name, r.stderr)
                self.assertEqual(sorted(os.listdir(folder)), sorted([name, out] + ([table] if table else [])))
                with open(os.path.join(folder, out), "rb") as f:
                    self.assertTrue(header_section(f.read(32)))
                if table:
                    with open(os.path.join(folder, table), encoding="utf-8") as f:
                        self.assertIn("7\tL7\n", f.read())
        # -o -h names no format: refused by geo-convert, not Python's help
        r = run(ARGS.convert, self.dxf, "-o", "-h", cwd=self.folder("names-help"))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertIn("cannot tell the format of -h", r.stderr)

    def test_an_output_that_is_the_input_is_refused(self):
        folder = self.folder("same")
        dxf = os.path.join(folder, "a.dxf")
        geo = os.path.join(folder, "a.geo")
        hard, soft = os.path.join(folder, "hard.geo"), os.path.join(folder, "soft.geo")
        hard_dxf = os.path.join(folder, "hard.dxf")
        with open(dxf, "wb") as f:
            f.write(self.dxf_bytes)
        shutil.copy(self.geo, geo)
        os.link(dxf, hard)
        os.symlink("a.dxf", soft)
        os.link(geo, hard_dxf)
        cases = [
            (dxf, ["-o", dxf, "-f", "geo"]),
            (dxf, ["-o", os.path.join(folder, ".", "a.dxf"), "-f", "geo"]),
            (dxf, ["-o", hard]),
            (dxf, ["-o", soft]),
            (soft, ["-o", dxf, "-f", "geo"]),
            (dxf, ["-o", os.path.join(folder, "t.geo"), "--layer-table", hard]),
            (geo, ["-o", geo, "-f", "dxf"]),
            (geo, ["-o", hard_dxf]),
        ]
        with open(geo, "rb") as f:
            geo_bytes = f.read()
        for src, argv in cases:
            with self.subTest(src=src, argv=argv):
                r = run(ARGS.convert, src, *argv, env=dict(os.environ, GEOEXPORT_PYTHON=sys.executable))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("is the input", r.stderr)
                with open(dxf, "rb") as f:
                    self.assertEqual(f.read(), self.dxf_bytes)
                with open(geo, "rb") as f:
                    self.assertEqual(f.read(), geo_bytes)
                self.assertTrue(os.path.islink(soft))
                self.assertFalse(os.path.exists(os.path.join(folder, "t.geo")))

    def test_an_output_that_cannot_be_created_stops_before_the_import(self):
        for argv in (["-o", os.path.join(self.dir, "no-such-folder", "x.geo")],
                     ["--output-dir", os.path.join(self.dir, "no-such-folder")]):
            with self.subTest(argv=argv):
                r = run(ARGS.convert, self.dxf, *argv, env=dict(os.environ, GEOEXPORT_PYTHON=sys.executable))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertRegex(r.stderr, r"^geo-convert: cannot create .*no-such-folder/\w+\.geo: ")
                self.assertNotIn("entities read", r.stderr)

    @unittest.skipUnless(hasattr(os, "mkfifo"), "needs a FIFO")
    def test_a_device_or_a_pipe_is_refused(self):
        folder = self.folder("special")
        fifo = os.path.join(folder, "pipe.dxf")
        os.mkfifo(fifo)
        zero = os.path.join(folder, "zero.dxf")
        os.symlink("/dev/zero", zero)  # a link to a device that is only ever read
        for src in (fifo, zero):
            with self.subTest(src=src):
                out = os.path.join(folder, os.path.basename(src) + ".geo")
                r = subprocess.run([ARGS.convert, src, "-o", out], capture_output=True, text=True, timeout=60,
                                   preexec_fn=limited, env=dict(os.environ, GEOEXPORT_PYTHON=sys.executable))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("not a regular file", r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_the_direction_follows_the_content_and_the_output(self):
        folder = self.folder("direction")
        drawing_geo = os.path.join(folder, "drawing.geo")  # DXF, named .geo
        with open(drawing_geo, "wb") as f:
            f.write(self.dxf_bytes)
        part_dxf = os.path.join(folder, "part.dxf")  # a geometry file, named .dxf
        shutil.copy(self.geo, part_dxf)
        env = dict(os.environ, GEOEXPORT_PYTHON=sys.executable)

        def out(name):
            return os.path.join(folder, name)

        # refused: what the output asks for is what the input already is, or
        # the output's name says no format
        for src, argv, says in ((self.dxf, ["-o", out("same.dxf")], "-f geo"),
                                (self.geo, ["-o", out("same.geo")], "-f dxf"),
                                (self.dxf, ["-o", out("same.geo"), "-f", "dxf"], "-f geo"),
                                (self.geo, ["-o", out("same.txt")], "cannot tell the format"),
                                (self.geo, ["-o", out("same.dxf"), "-f", "svg"], "a format is dxf or geo"),
                                (self.dxf, [], "-o OUT.geo")):
            with self.subTest(src=src, argv=argv):
                r = run(ARGS.convert, src, *argv, env=env)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(sorted(os.listdir(folder)), ["drawing.geo", "part.dxf"])
        # converted: the content says what the input is; -o's extension or
        # -f what to write
        for src, argv, name, is_geo in ((self.dxf, ["-f", "geo"], "forced.dxf", True),
                                        (self.geo, ["-f", "dxf"], "forced.geo", False),
                                        (drawing_geo, [], "from-drawing.geo", True),
                                        (part_dxf, [], "from-part.dxf", False)):
            with self.subTest(src=src, name=name):
                r = run(ARGS.convert, src, "-o", out(name), *argv, env=env)
                self.assertIn(r.returncode, (0, 1), r.stderr)
                with open(out(name), "rb") as f:
                    data = f.read()
                self.assertEqual(header_section(data), is_geo)
                if is_geo:
                    self.assertTrue(inspect(out(name))["valid"])
                else:
                    self.assertGreater(len(ezdxf.readfile(out(name)).modelspace()), 0)
        # a DXF on the standard input, with -o - for the geometry file on the standard output
        with open(self.dxf, "rb") as f:
            r = subprocess.run([ARGS.convert, "-", "-o", "-"], stdin=f, capture_output=True, env=env, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(header_section(r.stdout))
        self.assertIn(b"geo-convert: -: ", r.stderr)


def dxf_lines(doc):
    stream = io.StringIO()
    doc.write(stream)
    return stream.getvalue().split("\n")


def crafted(doc, *edits, encoding="cp1252"):
    """doc's ASCII DXF with lines edited: each (marker, new) replaces every
    line that holds marker (a value ezdxf wrote) by new (str or bytes)."""
    lines = dxf_lines(doc)
    for marker, new in edits:
        at = [i for i, line in enumerate(lines) if line.strip() == marker]
        assert at, marker
        for i in at:
            lines[i] = new
    return b"\n".join(line if isinstance(line, bytes) else line.encode(encoding) for line in lines)


def saved(doc, fmt="asc"):
    stream = io.BytesIO()
    if fmt == "bin":
        path = os.path.join(ARGS.work, "saved.dxf")
        doc.saveas(path, fmt="bin")
        with open(path, "rb") as f:
            return f.read()
    return "\n".join(dxf_lines(doc)).encode(doc.output_encoding)


def recursive():
    doc = ezdxf.new("R2000")
    block = doc.blocks.new("A")
    block.add_line((0, 0), (1, 0))
    block.add_blockref("A", (1, 0))
    doc.modelspace().add_blockref("A", (0, 0))
    return saved(doc)


def mutual():
    doc = ezdxf.new("R2000")
    doc.blocks.new("A").add_blockref("B", (1, 0))
    doc.blocks.new("B").add_blockref("A", (0, 1))
    doc.modelspace().add_blockref("A", (0, 0))
    return saved(doc)


def dimension_inserting_itself():
    # at 30 degrees the dimension is taken as its drawn block
    doc = ezdxf.new("R2000")
    dim = doc.modelspace().add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0), angle=30)
    dim.render()
    block = doc.blocks.get(dim.dimension.dxf.geometry)
    block.add_blockref(block.name, (0, 0))
    return saved(doc)


def one(add, *edits, version="R2000", layer0=None):
    """A drawing of one entity (add(msp, doc)) with its marker values edited."""
    doc = ezdxf.new(version)
    if layer0 is not None:
        doc.layers.get("0").color = layer0
    add(doc.modelspace(), doc)
    return crafted(doc, *edits)


def with_xdata(msp, doc):
    doc.appids.new("GEOEXPORT")
    msp.add_line((0, 0), (1, 0)).set_xdata("GEOEXPORT", [(1000, "SEG7"), (1000, "layers XDMARK")])


def lwpolyline(points):
    return lambda msp, doc: msp.add_lwpolyline(points, format="xyb")


def cut_ascii():
    return saved(ezdxf.new("R2000"))[:30]


def long_polyline():
    doc = ezdxf.new("R2000")
    doc.modelspace().add_lwpolyline([(k, k % 2) for k in range(70000)])
    return saved(doc)


def layer_outside_encoding():
    doc = ezdxf.new("R2000")
    doc.layers.add("LAYMARK")
    doc.modelspace().add_line((0, 0), (1, 0), dxfattribs={"layer": "LAYMARK"})
    return crafted(doc, ("LAYMARK", b"LAY\x81\x8d"))  # bytes that cp1252 leaves undefined


def edited(doc, old, new):
    """doc's ASCII DXF with the one run of text old replaced by new."""
    text = "\n".join(dxf_lines(doc))
    assert text.count(old) == 1, old
    return text.replace(old, new).encode(doc.output_encoding)


def group_named_as(handle):
    """A drawing whose groups' dictionary names, for its group G, the object
    of handle(doc) instead."""
    doc = ezdxf.new("R2000")
    line = doc.modelspace().add_line((0, 0), (1, 0))
    group = doc.groups.new("G")
    group.extend([line])
    return edited(doc, "  3\nG\n350\n%s\n" % group.dxf.handle, "  3\nG\n350\n%s\n" % handle(doc))


def dimension_inserting_rotated_inf():
    doc = ezdxf.new("R2000")
    doc.blocks.new("B").add_point((0, 0))
    dim = doc.modelspace().add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0), angle=30)
    dim.render()
    doc.blocks.get(dim.dimension.dxf.geometry).add_blockref("B", (0, 0), dxfattribs={"rotation": 12.375})
    return crafted(doc, ("12.375", "inf"))


def spline_of_impossible_knots():
    # a knot 5 times over, past the degree 3: ezdxf's basis divides by zero
    doc = ezdxf.new("R2000")
    doc.modelspace().add_open_spline([(0, 0), (1, 2), (2, 0), (3, 2), (4, 0), (5, 2), (6, 0), (7, 1)], degree=3,
                                     knots=[0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2])
    return saved(doc)


def vertex_without_location():
    doc = ezdxf.new("R2000")
    doc.modelspace().add_polyline2d([(0, 0), (12.375, 0), (3, 3)])
    return edited(doc, " 10\n12.375\n 20\n0.0\n 30\n0.0\n", "")


def spline_in_extents_of_no_number():
    # points at +-1e200 beside a spline: the square of the extents' diagonal
    # is past any float
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_point((-1e200, -1e200))
    msp.add_point((1e200, 1e200))
    msp.add_spline([(0, 0), (1, 3), (2, -2), (4, 4), (7, 0)])
    return saved(doc)


def no_model_space():
    doc = ezdxf.new("R2000")
    doc.modelspace().add_line((0, 0), (1, 0))
    text = "\n".join(dxf_lines(doc))
    return text.replace("Model\n", "Xodel\n").encode(doc.output_encoding)  # the layout's name


def texts(recs):
    return [t["text"] for t in recs.get(108, [])]


def attributes(recs, code):
    return [recs[10][r["attr_index"]] for r in recs[code]]


# Crafted drawings that ended in a traceback: each with its exit status, a
# phrase of its message, and the elements it gives and leaves out ({} when
# the run writes nothing). Markers: values written once, edited into the
# hostile value.
HOSTILE = [
    ("recursive insert", recursive, 0, "left out: block A inserts itself (A > A)",
     {"segments": 1, "models": 1}, {"INSERT": 1}, None),
    ("mutually recursive inserts", mutual, 0, "block A inserts itself (A > B > A)",
     {"models": 2}, {"INSERT": 1}, None),
    ("dimension whose block inserts itself", dimension_inserting_itself, 0, "inserts itself",
     None, None, None),
    ("extrusion of no length",
     lambda: one(lambda msp, doc: msp.add_circle((1, 2), 3, dxfattribs={"extrusion": (0, 0, 0.4375)}),
                 ("0.4375", "0.0")),
     0, "CIRCLE 2F: extrusion of no length, taken as (0, 0, 1)", {"circles": 1}, {},
     lambda recs: [c["centre"]["z"] for c in recs[104]] == [0.0]),
    ("text rotated 1e999",
     lambda: one(lambda msp, doc: msp.add_text("x", dxfattribs={"rotation": 12.375}), ("12.375", "1e999")),
     0, "TEXT 2F left out: rotation is not a finite number", {}, {"TEXT": 1}, None),
    ("insert rotated inf",
     lambda: one(lambda msp, doc: (doc.blocks.new("B").add_point((0, 0)),
                                   msp.add_blockref("B", (0, 0), dxfattribs={"rotation": 12.375})),
                 ("12.375", "inf")),
     0, "left out: rotation is not a finite number", {}, {"INSERT": 1}, None),
    ("arc ending at NaN",
     lambda: one(lambda msp, doc: msp.add_arc((0, 0), 1, 10, 12.375), ("12.375", "nan")),
     0, "ARC 2F left out: end_angle is not a finite number", {}, {"ARC": 1}, None),
    ("colour 300",  # taken as BYLAYER: layer 0's red, the palette's 1
     lambda: one(lambda msp, doc: msp.add_line((0, 0), (1, 0), dxfattribs={"color": 254}), ("254", "300"),
                 layer0=1),
     0, "LINE 2F: colour 300 is no ACI colour; taken as BYLAYER", {"segments": 1}, {},
     lambda recs: [a["colour"] for a in attributes(recs, 103)] == [1]),
    ("layer colour 300",
     lambda: one(lambda msp, doc: (doc.layers.add("X", color=254),
                                   msp.add_line((0, 0), (1, 0), dxfattribs={"layer": "X"})), ("254", "300")),
     0, "layer X: colour 300 is no ACI colour; taken as 7", {"segments": 1}, {},
     lambda recs: [a["colour"] for a in attributes(recs, 103)] == [0]),
    ("NUL in a text",
     lambda: one(lambda msp, doc: msp.add_text("TXTMARK"), ("TXTMARK", b"a\x00b")),
     0, "TEXT 2F: control characters written as '?'", {"texts": 1}, {}, lambda recs: texts(recs) == ["a?b"]),
    ("^@ in a text",
     lambda: one(lambda msp, doc: msp.add_text("TXTMARK"), ("TXTMARK", "a^@b^Ic")),
     0, "TEXT 2F: control characters written as '?'", {"texts": 1}, {}, lambda recs: texts(recs) == ["a?b?c"]),
    ("^@ in an MTEXT",
     lambda: one(lambda msp, doc: msp.add_mtext("TXTMARK"), ("TXTMARK", "a^@b")),
     0, "MTEXT 2F: control characters written as '?'", {"texts": 1}, {}, lambda recs: texts(recs) == ["a?b"]),
    ("xdata layers in a digit outside ASCII",
     lambda: one(with_xdata, ("layers XDMARK", "layers 2 \u00b2 300")),
     0, "created 1 segments", {"segments": 1}, {},
     lambda recs: [(a["name"], a["layers"]) for a in attributes(recs, 103)] == [("SEG7", [2])]),
    ("LWPOLYLINE of 70000 vertices", long_polyline, 1,
     "refused: LWPOLYLINE: 69999 sides: more than the 65535 members of a profile", {}, {}, None),
    ("bulge of 1e-308",
     lambda: one(lwpolyline([(0, 0, 0.4375), (1, 0, 0)]), ("0.4375", "1e-308")),
     0, "created 1 segments, 1 profiles", {"segments": 1, "profiles": 1}, {}, None),
    ("bulge of 1e300",
     lambda: one(lwpolyline([(0, 0, 0.4375), (1, 0, 0)]), ("0.4375", "1e300")),
     0, "LWPOLYLINE 2F left out: the bulge 1e+300 gives an arc of no finite radius", {}, {"LWPOLYLINE": 1},
     None),
    ("ASCII file cut at 30 bytes", cut_ascii, 0, "damaged: the file ends too early", {}, {}, None),
    # found by fuzz/dxf_fuzz.py
    ("groups' dictionary naming a handle of nothing", lambda: group_named_as(lambda doc: "FFFF"), 0,
     "group G: handle FFFF of nothing, not a GROUP; left out", {"segments": 1}, {}, None),
    ("SPLINE of a knot repeated past its degree", spline_of_impossible_knots, 0,
     "SPLINE 2F left out: a spline of no curve (ZeroDivisionError", {}, {"SPLINE": 1}, None),
    ("VERTEX without a location", vertex_without_location, 0, "POLYLINE 2F left out: no location of a vertex",
     {}, {"POLYLINE": 1}, None),
    ("groups' dictionary naming a MATERIAL",
     lambda: group_named_as(lambda doc: doc.objects.query("MATERIAL")[0].dxf.handle), 0,
     "group G: a MATERIAL, not a GROUP; left out", {"segments": 1}, {}, None),
    ("dimension's block inserting at rotation inf", dimension_inserting_rotated_inf, 0,
     "left out: rotation is not a finite number", None, None, None),
    ("SPLINE in extents too large for their diagonal", spline_in_extents_of_no_number, 0, "SPLINE 31: fitted with",
     {"points": 2, "splines": 1}, {}, None),
    ("no model space", no_model_space, 2, "cannot read the DXF: KeyError: 'MODEL'; recover mode", None, None,
     None),
]


class Hostile(unittest.TestCase):
    def test_crafted(self):
        for name, build, status, says, made, left, check in HOSTILE:
            with self.subTest(name=name):
                dxf = os.path.join(ARGS.work, "hostile.dxf")
                with open(dxf, "wb") as f:
                    f.write(build())
                geo = os.path.join(ARGS.work, "hostile.geo")
                if os.path.exists(geo):
                    os.remove(geo)
                r = convert(dxf, geo)
                self.assertNotIn("Traceback", r.stderr)
                self.assertNotIn("internal error", r.stderr)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertEqual(os.path.exists(geo), status == 0)
                if made is not None:
                    self.assertEqual(counts(r.stderr.strip().splitlines()[-1 if status == 0 else -2]),
                                     (made, left), r.stderr)
                if status == 0:
                    report = inspect(geo)
                    self.assertTrue(report["valid"])
                    if check is not None:
                        self.assertTrue(check(records(report)), records(report))

    def test_cut_binary(self):
        # A binary DXF cut anywhere: recovered (exit 0, "damaged") or refused
        # with ezdxf's reason (exit 2), never a traceback.
        doc = every_kind("R2000")
        data = saved(doc, "bin")
        dxf = os.path.join(ARGS.work, "cut-bin.dxf")
        for k in range(1, 48):
            at = len(data) * k // 48
            with self.subTest(at=at):
                with open(dxf, "wb") as f:
                    f.write(data[:at])
                geo = os.path.join(ARGS.work, "cut-bin.geo")
                if os.path.exists(geo):
                    os.remove(geo)
                r = convert(dxf, geo)
                self.assertNotIn("Traceback", r.stderr)
                self.assertIn(r.returncode, (0, 2), r.stderr)
                self.assertIn("damaged" if r.returncode == 0 else "cannot read the DXF", r.stderr)
                self.assertEqual(os.path.exists(geo), r.returncode == 0)

    def test_damaged_layout(self):
        # Found by the fuzzer in a drawing of the corpus: a group code 20
        # made 70 (recover mode), and a layout's name taken out of the
        # layouts' dictionary, leave the model space's layout with a block
        # record that recover mode gave up.
        path = os.path.join(ARGS.corpus, "dxf__test_resources_issue27a.dxf")
        if not os.path.exists(path):
            self.skipTest("the DXF corpus is not at %s" % ARGS.corpus)
        with open(path, "rb") as f:
            lines = f.read().replace(b"\r", b"").split(b"\n")
        self.assertEqual((lines[3062], lines[3688:3690]), (b" 20", [b"  3", b"Layout2"]))
        lines[3062] = b"70"
        del lines[3688:3690]
        dxf = os.path.join(ARGS.work, "damaged-layout.dxf")
        with open(dxf, "wb") as f:
            f.write(b"\n".join(lines))
        r = convert(dxf, os.path.join(ARGS.work, "damaged-layout.geo"))
        self.assertNotIn("Traceback", r.stderr)
        self.assertNotIn("internal error", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("damaged: Missing required y coordinate", r.stderr)

    def test_layer_outside_encoding(self):
        dxf = os.path.join(ARGS.work, "layer-bytes.dxf")
        with open(dxf, "wb") as f:
            f.write(layer_outside_encoding())
        table = os.path.join(ARGS.work, "layer-bytes.layers")
        r = convert(dxf, os.path.join(ARGS.work, "layer-bytes.geo"), "--layer-table", table)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(table, "rb") as f:
            # ezdxf's Defpoints takes the lowest free number; each undefined byte a '?'
            self.assertEqual(f.read(), b"0\tDefpoints\n1\tLAY??\n")


def minsert(rows, columns):
    doc = ezdxf.new("R2000")
    doc.blocks.new("B").add_line((0, 0), (1, 0))
    doc.modelspace().add_blockref("B", (0, 0), dxfattribs={
        "row_count": rows, "column_count": columns, "row_spacing": 2, "column_spacing": 2})
    return saved(doc)


def nested(wide, deep):
    """Blocks deep levels down, each inserting the one below wide times; the
    last holds wide points."""
    doc = ezdxf.new("R2000")
    below = None
    for level in range(deep):
        block = doc.blocks.new("W%d" % level)
        for k in range(wide):
            if below is None:
                block.add_point((k, 0))
            else:
                block.add_blockref(below, (k, 0))
        below = block.name
    doc.modelspace().add_blockref(below, (0, 0))
    return saved(doc)


def rational_splines(count):
    # weights far apart: a uniform cubic spline fits it only with some 950 poles
    doc = ezdxf.new("R2000")
    for k in range(count):
        doc.modelspace().add_rational_spline([(0, 0), (1, 3), (2, -2), (3, 4), (4, 0), (5, 1)],
                                             [1, 50, 0.02, 30, 0.1, 1], degree=3)
    return saved(doc)


def long_text(kind):
    # "\U+00B0" decoded is a degree sign: ezdxf's plain text of an MTEXT
    # takes the square of its length over such codes
    doc = ezdxf.new("R2000")
    text = "\\U+00B0" * 700000
    if kind == "MTEXT":
        doc.modelspace().add_mtext(text)
    else:
        doc.modelspace().add_text(text)
    return saved(doc)


def big_group():
    doc = ezdxf.new("R2000")
    lines = [doc.modelspace().add_line((k, 0), (k + 1, 0)) for k in range(10000)]
    doc.groups.new("BIG").extend(lines)
    doc.groups.new("CONTOUR", description="profile").extend(lines[::-1])
    return saved(doc)


def many_dimensions():
    # each dimension's members are found among every line's ends
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for k in range(40000):
        msp.add_line((k, 0), (k, 1))
    for k in range(4000):
        msp.add_linear_dim(base=(k, -3), p1=(k, 0), p2=(k + 1, 0)).render()
    return saved(doc)


def importer(dxf, geo, *options, timeout=600):
    """The importer's own command (python3 -m geoexport.dxf_in), isolated,
    over the build tree's package: the options geo-convert does not pass."""
    code = ("import sys; sys.path.insert(0, sys.argv[1]); from geoexport import dxf_in; "
            "sys.exit(dxf_in.main(sys.argv[2:]))")
    return run(sys.executable, "-I", "-c", code, ARGS.package, dxf, geo, *options, timeout=timeout)


# Drawings that ask for much work, through geo-convert with its options: the
# exit status, a phrase of the message, the most seconds the run may take,
# and the elements made (None: not checked).
BOUNDS = [
    ("MINSERT of 1000 x 1000", lambda: minsert(1000, 1000), [], 2,
     "too many elements: more than 250000 elements (MINSERT 33 of 1000000 cells) (raise it with --max-elements)",
     30, None),
    ("MINSERT of 32767 x 32767", lambda: minsert(32767, 32767), [], 2,
     "of 1073676289 cells)", 30, None),
    ("MINSERT of 20 x 20", lambda: minsert(20, 20), [], 0, "created", 60, {"segments": 400, "models": 400}),
    ("MINSERT of 20 x 20 past --max-elements 100", lambda: minsert(20, 20), ["--max-elements", "100"], 2,
     "more than 100 elements (MINSERT 33 of 400 cells)", 60, None),
    ("blocks 100 wide, 4 deep", lambda: nested(100, 4), [], 2, "too many elements: more than 250000", 60, None),
    ("blocks 40 deep", lambda: nested(1, 40), [], 2,
     "inserts nested too deep: more than 32 levels of inserts (INSERT", 30, None),
    ("blocks 40 deep, --max-depth 40", lambda: nested(1, 40), ["--max-depth", "40"], 0, "created", 60,
     {"points": 1, "models": 40}),
    ("200 rational splines that never fit", lambda: rational_splines(200), [], 2,
     "too much spline fitting: more than 1000000 curve points evaluated (SPLINE", 60, None),
    ("a rational spline, --max-fit-samples 1000", lambda: rational_splines(1), ["--max-fit-samples", "1000"],
     2, "too much spline fitting: more than 1000 curve points evaluated (SPLINE 2F)", 60, None),
    ("a rational spline", lambda: rational_splines(1), [], 0, "SPLINE 2F: fitted with", 60, {"splines": 1}),
    ("TEXT of 4.9 MB", lambda: long_text("TEXT"), [], 0, "TEXT 2F: text of 4900000 characters cut to its first 16384",
     60, {"texts": 1}),
    ("MTEXT of 4.9 MB", lambda: long_text("MTEXT"), [], 0,
     "MTEXT 2F: text of 4900000 characters cut to its first 16384", 60, {"texts": 1}),
    ("GROUP of 10000 members and a profile group of them", big_group, [], 0, "created", 60,
     {"segments": 10000, "groups": 1, "profiles": 1}),
    ("4000 dimensions over 40000 lines", many_dimensions, [], 0, "created", 30,
     {"segments": 40000, "dimensions": 4000}),
]


class Bounds(unittest.TestCase):
    def test_bounds(self):
        for name, build, options, status, says, seconds, made in BOUNDS:
            with self.subTest(name=name):
                dxf = os.path.join(ARGS.work, "bounds.dxf")
                with open(dxf, "wb") as f:
                    f.write(build())
                geo = os.path.join(ARGS.work, "bounds.geo")
                if os.path.exists(geo):
                    os.remove(geo)
                start = time.monotonic()
                try:
                    r = run(ARGS.convert, dxf, "-o", geo, *options, timeout=seconds,
                            env=dict(os.environ, GEOEXPORT_PYTHON=sys.executable))
                except subprocess.TimeoutExpired:
                    self.fail("%s: still running after %d s" % (name, seconds))
                self.assertNotIn("Traceback", r.stderr)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertLess(time.monotonic() - start, seconds)
                self.assertEqual(os.path.exists(geo), status == 0)
                if status == 2:
                    self.assertIn("nothing written", r.stderr)
                if made is not None:
                    self.assertEqual(counts(r.stderr.strip().splitlines()[-1])[0], made, r.stderr)

    def test_limits_in_process(self):
        dxf = os.path.join(ARGS.work, "limits.dxf")
        with open(dxf, "wb") as f:
            f.write(minsert(3, 3))
        geo = os.path.join(ARGS.work, "limits.geo")
        dxf_in = importlib.import_module("geoexport.dxf_in")
        with self.assertRaises(dxf_in.LimitError) as caught:
            geoexport.from_dxf(dxf, geo, library=ARGS.library, limits={"elements": 8})
        self.assertEqual(caught.exception.limit, "elements")
        self.assertFalse(os.path.exists(geo))
        summary = geoexport.from_dxf(dxf, geo, library=ARGS.library, limits={"elements": 18})
        self.assertEqual(counts(summary.line())[0], {"segments": 9, "models": 9})
        for bad in ({"element": 5}, {"depth": 0}, {"depth": 2.5}):
            with self.subTest(limits=bad), self.assertRaises(ValueError):
                geoexport.from_dxf(dxf, geo, library=ARGS.library, limits=bad)


class Small_Disk:
    """A tmpfs of 64 KiB mounted on a fresh folder (root only); fill() takes
    every byte left."""

    def __init__(self, name):
        self.path = os.path.join(ARGS.work, name)
        os.makedirs(self.path)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=65536,mode=0755", "tmpfs", self.path],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(self.path)
            raise unittest.SkipTest("cannot mount a tmpfs (needs root): " + (r.stderr.strip() or "mount failed"))

    def fill(self):
        with open(os.path.join(self.path, "filler"), "wb", buffering=0) as f:
            for size in (65536, 4096, 1):
                try:
                    while True:
                        f.write(b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", self.path], check=True)
        os.rmdir(self.path)
        return False


class Layer_Table(unittest.TestCase):
    def drawing(self):
        doc = ezdxf.new("R2000")
        for name in ("Walls", "L7", "Doors"):
            doc.layers.add(name)
        doc.modelspace().add_line((0, 0), (1, 0), dxfattribs={"layer": "Walls"})
        dxf = os.path.join(ARGS.work, "table.dxf")
        doc.saveas(dxf)
        return dxf

    def test_written_whole(self):
        dxf = self.drawing()
        folder = os.path.join(ARGS.work, "table")
        os.makedirs(folder)
        table = os.path.join(folder, "layers.txt")
        with open(table, "w") as f:
            f.write("earlier\n")
        r = convert(dxf, os.path.join(ARGS.work, "table.geo"), "--layer-table", table)
        self.assertEqual(r.returncode, 0, r.stderr)
        # L7 keeps 7; the others in the table's order the lowest numbers free
        # (ezdxf's Defpoints first)
        with open(table, "rb") as f:
            self.assertEqual(f.read(), b"0\tDefpoints\n1\tWalls\n2\tDoors\n7\tL7\n")
        self.assertEqual(os.listdir(folder), ["layers.txt"])

    def test_missing_folder(self):
        dxf = self.drawing()
        geo = os.path.join(ARGS.work, "table-missing.geo")
        table = os.path.join(ARGS.work, "no-such-folder", "layers.txt")
        r = convert(dxf, geo, "--layer-table", table)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("cannot create %s: No such file or directory; nothing written" % table, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertFalse(os.path.exists(geo))

    def test_full_disk(self):
        dxf = self.drawing()
        geo = os.path.join(ARGS.work, "table-full.geo")
        with open(geo, "wb") as f:
            f.write(b"earlier geometry")
        with Small_Disk("table-disk") as disk:
            table = os.path.join(disk.path, "layers.txt")
            with open(table, "wb") as f:
                f.write(b"3\tearlier\n")
            disk.fill()
            r = convert(dxf, geo, "--layer-table", table)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn("cannot write %s: No space left on device; nothing written" % table, r.stderr)
            self.assertNotIn("Traceback", r.stderr)
            with open(table, "rb") as f:
                self.assertEqual(f.read(), b"3\tearlier\n")
            self.assertEqual(sorted(os.listdir(disk.path)), ["filler", "layers.txt"])
        with open(geo, "rb") as f:
            self.assertEqual(f.read(), b"earlier geometry")


class Round_Trip(unittest.TestCase):
    def round_trip(self, geo):
        dxf = geo + ".dxf"
        r = run(ARGS.convert, geo, "-o", dxf)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        back = geo + ".back.geo"
        r = convert(dxf, back, "--strict")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(inspect(back)["valid"])
        return compare(geo, back)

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
        # The demo with its first segment's end moved by 1e-6 along X: the
        # segments' section (code 103) found by walking the section headers
        # (code 2 bytes, length 4, counting from the byte after it; 16 bytes
        # in all), its first record's end_point.x after attr_index (4) and
        # the start point (3 doubles).
        geo = os.path.join(ARGS.work, "demo2.geo")
        r = run(ARGS.demo, geo)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(compare(geo, geo), [])
        with open(geo, "rb") as f:
            data = bytearray(f.read())
        at = 0
        while struct.unpack_from("<H", data, at)[0] != 103:
            at += 6 + struct.unpack_from("<I", data, at + 2)[0]
        x_at = at + 16 + 4 + 24
        struct.pack_into("<d", data, x_at, struct.unpack_from("<d", data, x_at)[0] + 1e-6)
        moved = os.path.join(ARGS.work, "demo2-moved.geo")
        with open(moved, "wb") as f:
            f.write(data)
        diffs = compare(geo, moved)
        self.assertEqual(len(diffs), 1, diffs)
        self.assertTrue(diffs[0].startswith('segments #0 "SEG1" / #0 "SEG1": end.x: 150 -> 150.000001'), diffs)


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
        self.assertEqual(compare(*(os.path.join(ARGS.work, "twice-%d.geo" % k) for k in range(2))), [])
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
    for name in ("convert", "inspect", "diff", "demo", "work", "package", "library"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--dxflib-writer", default="")
    # The DXF corpus beside the tree, read where it is
    p.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                                    "shared", "dxf-corpus", "files"))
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
