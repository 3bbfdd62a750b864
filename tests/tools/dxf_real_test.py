"""dxf_real_test.py -- the DXF import on real drawings and on the rules they need.

Corpus: every file of the shared folder of real drawings (--corpus, by
default dxf-corpus/files beside the checkout's folder; skipped with the
reason when it is not there) converts without a traceback into a file
geo-inspect finds valid, leaves out nothing (only the kinds set aside by
design: ATTDEF, ACIS bodies, degenerate leaders, other layouts), and takes
no more than 3 x ezdxf.readfile of the same file + 0.5 s: the import timed
as geo-convert runs it (its own process, from start to exit), readfile in
this process, alternately, the least of three runs of each (more runs, up
to nine, for a file over the bound before it counts as over). The same
bound on the benchmark's generated drawing of 10^4 entities, with and
without entities that need the drawing's extents.

Index: the look-up of a dimension's members finds what a search of every
point finds, at the faces of its cubes too.

Rules: small drawings made here with ezdxf, each with the records it must
give, decoded by geo-inspect: a dimension style's DIMTXT and DIMDEC, a
DIMSCALE, trailing-zero suppression, a radius on a circle (a radius in the
record and "R30" in the drawing geo-render makes of it), a 5000-unit
drawing with two uneven splines, a hatch with a hole, a multileader, and
one entity of each kind that has no element of its own. Our own spline
comes back through geo-convert's DXF with its poles exact.
"""
import argparse
import gc
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import ezdxf

ARGS = None
POLES = 132  # the section of the poles of curve splines
geoexport = None
dxf_in = None


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=600, **kw)


def inspect(path):
    r = run(ARGS.inspect, "--json", "--records", path)
    report = json.loads(r.stdout)
    return r.returncode, report


def records(report):
    return {s["code"]: [r["fields"] for r in s["records"]] for s in report["sections"]
            if s.get("records") is not None and s.get("type") is not None}


def work(name):
    return os.path.join(ARGS.work, name)


def convert(doc, name, **kw):
    """doc saved as name.dxf and converted in this process: (summary, records)."""
    dxf = work(name + ".dxf")
    doc.saveas(dxf)
    geo = work(name + ".geo")
    summary = geoexport.from_dxf(dxf, geo, library=ARGS.library, **kw)
    status, report = inspect(geo)
    assert status == 0, report
    return summary, records(report)


def f32(x):
    import struct
    return struct.unpack("<f", struct.pack("<f", x))[0]


def read_time(path):
    """Seconds of ezdxf.readfile of path (its recover mode where it refuses
    the file, as the import does)."""
    gc.collect()  # the last drawing's cycles collected before, not during, this one
    t0 = time.perf_counter()
    try:
        ezdxf.readfile(path)
    except ezdxf.DXFError:
        from ezdxf import recover
        recover.readfile(path)
    return time.perf_counter() - t0


def import_run(path, geo):
    """The whole import as geo-convert does it: (seconds, the process)."""
    env = dict(os.environ, GEOEXPORT_PYTHON=sys.executable)
    t0 = time.perf_counter()
    r = run(ARGS.convert, path, "-o", geo, env=env)
    return time.perf_counter() - t0, r


def timing_off():
    """Why times are not held to the bound here, or None: a sanitizer's
    runtime preloaded into every process (the ASan build) slows the
    interpreter geo-convert starts, not the product's import."""
    preload = os.environ.get("LD_PRELOAD", "")
    if "asan" in os.path.basename(preload) or "ubsan" in os.path.basename(preload):
        return "a sanitizer runtime is preloaded (%s): times are not the product's" % preload
    return None


def within_bound(path, geo, runs=3, most=9):
    """Times the import (geo-convert, its own process) and ezdxf.readfile of
    the same file (in this process), alternately, runs at a time: each time
    the least of its runs, the cost with the least of the machine's load in
    it. A file over the bound of 3 x readfile + 0.5 s gets more runs, up to
    most, before it counts as over: a loaded machine only adds time, so more
    runs cannot bring an import that is over the bound under it.
    Returns (readfile s, import s, within, the last geo-convert process)."""
    reads, imports = [], []
    if timing_off():
        runs = most = 1
    while True:
        for _ in range(runs):
            reads.append(read_time(path))
            elapsed, proc = import_run(path, geo)
            imports.append(elapsed)
            if proc.returncode != 0:
                return min(reads), min(imports), True, proc
        read, imp = min(reads), min(imports)
        if imp <= 3 * read + 0.5 or len(imports) >= most:
            return read, imp, imp <= 3 * read + 0.5, proc


class Corpus(unittest.TestCase):
    # What may stay out of a real drawing: the kinds set aside by design.
    ALLOWED = re.compile(r"^(ATTDEF|3DSOLID|BODY|REGION|SURFACE|LEADER of one vertex|in layout .*)$")

    def test_every_file(self):
        folder = ARGS.corpus
        if not os.path.isdir(folder):
            self.skipTest("no corpus of real drawings at %s (give --corpus)" % folder)
        files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(".dxf"))
        self.assertGreater(len(files), 0, folder)
        slow = []
        for path in files:
            name = os.path.basename(path)
            with self.subTest(file=name):
                geo = work("corpus.geo")
                read, imp, within, proc = within_bound(path, geo)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertNotIn("Traceback", proc.stderr)
                self.assertRegex(proc.stderr, r"; left out none(;|\n)")
                status, inspected = inspect(geo)
                self.assertEqual(status, 0, inspected.get("findings"))
                if not within:
                    slow.append((name, round(read, 3), round(imp, 3)))
                # What was made, left out and set aside, from the import's report.
                report = work("corpus.json")
                summary = geoexport.from_dxf(path, work("corpus-report.geo"), library=ARGS.library, report=report)
                self.assertEqual(dict(summary.left_out), {}, summary.line())
                self.assertEqual(summary.refused, [])
                for kind in summary.set_aside:
                    self.assertRegex(kind, self.ALLOWED)
                with open(report, encoding="utf-8") as f:
                    rep = json.load(f)
                self.assertEqual(rep["entities_read"], summary.entities)
                self.assertEqual(rep["left_out"], [])
        if timing_off():
            self.skipTest("every file converted and valid; its time not checked: %s" % timing_off())
        self.assertEqual(slow, [], "(file, ezdxf.readfile s, import s) over 3 x readfile + 0.5 s")


class Speed(unittest.TestCase):
    def test_generated_drawings(self):
        # The benchmark's drawing (lines, arcs, circles, texts, polylines,
        # inserts of a block, linear dimensions) of 10^4 entities, within
        # the bound, timed as the corpus is; and the same with a spline and
        # an XLINE, which need the drawing's extents (the header's are
        # ezdxf's "never measured").
        if timing_off():
            self.skipTest(timing_off())
        sys.path.insert(0, os.path.join(ARGS.tree, "bench", "dxf"))
        import dxf_import_bench
        base = work("generated.dxf")
        dxf_import_bench.generated(base, 10000)
        doc = ezdxf.readfile(base)
        doc.modelspace().add_spline(fit_points=[(0, 0), (700, 900), (1500, 200), (2990, 3300)])
        doc.modelspace().add_xline((10, 10), (1, 1))
        doc.saveas(work("generated-extents.dxf"))
        # Entity k is of kind k % 7: 1429 lines, arcs, circles and texts,
        # 1428 polylines (two sides and a bulged one), inserts (a line, an
        # arc, a circle and a text in each) and dimensions (their records).
        made = ("5713 segments, 2857 circles, 4285 arcs, 1428 models, 1428 profiles, 2857 texts, "
                "1428 dimensions")
        cases = [
            ("generated.dxf", "15712 entities read; created %s; left out none" % made),
            ("generated-extents.dxf", "15714 entities read; created %s; left out none" % made.replace(
                "5713 segments, 2857 circles, 4285 arcs, ", "5714 segments, 2857 circles, 4285 arcs, 1 splines, ")),
        ]
        for name, line in cases:
            with self.subTest(drawing=name):
                read, imp, within, proc = within_bound(work(name), work("generated.geo"))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn(line, proc.stderr)
                self.assertTrue(within, "readfile %.3f s, import %.3f s: over 3 x readfile + 0.5 s" % (read, imp))


class Index(unittest.TestCase):
    def test_near_finds_what_a_search_of_every_point_finds(self):
        # Points on the faces of the index's cubes, a hair either side and
        # in between, far off, and not finite; searched within distances
        # from none to many cubes: the same items, in the same order, as a
        # look at every point.
        import math
        from geoexport import _dxf_index
        c = _dxf_index.CELL
        pts = [(i * c + d, j * c - d, (i % 2) * d) for i in range(-3, 4) for j in range(-3, 4)
               for d in (0.0, 1e-12, -1e-12, c / 2)]
        pts += [(1e6 + k / 7, -1e6, 3.0) for k in range(20)] + [(math.nan, 0.0, 0.0), (math.inf, 0.0, 0.0)]
        items = [("item %d" % k, p) for k, p in enumerate(pts)]
        index = _dxf_index.Near()
        for item in items:
            index.append(item)
        self.assertEqual(list(index), items)

        def dist(p, q):
            return math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))
        for q in pts[::5] + [(0.0, 0.0, 0.0), (1e6, -1e6, 3.0), (math.nan, 1.0, 1.0)]:
            for eps in (0.0, 1e-12, 2e-12, c, 3 * c, 100 * c):
                want = [item for item in items if dist(q, item[1]) <= eps]
                self.assertEqual(index.near(q, eps), want, (q, eps))


def dim_doc():
    doc = ezdxf.new("R2000", setup=True)
    return doc, doc.modelspace()


class Dimensions(unittest.TestCase):
    def dims(self, recs):
        return recs[109]

    def test_styles(self):
        # name, style attributes, overrides, expected (h, arrows_length, nb_decimal)
        cases = [
            ("arch", {"dimtxt": 0.09, "dimdec": 3, "dimasz": 0.06, "dimscale": 1.0, "dimzin": 0}, {},
             (0.09, 0.06, 3)),
            ("half", {"dimtxt": 2.5, "dimasz": 2.0, "dimscale": 0.5, "dimdec": 2, "dimzin": 0}, {}, (1.25, 1.0, 2)),
            ("override", {"dimtxt": 2.5, "dimdec": 2, "dimzin": 0}, {"dimtxt": 0.5, "dimdec": 4}, (0.5, None, 4)),
            # 80.0000 shown as 80 with trailing zeros suppressed; kept 4 without.
            ("zeros", {"dimtxt": 1.0, "dimdec": 4, "dimzin": 8}, {}, (1.0, None, 0)),
            ("nozeros", {"dimtxt": 1.0, "dimdec": 4, "dimzin": 0}, {}, (1.0, None, 4)),
        ]
        for name, attrs, override, (h, arrow, decimals) in cases:
            with self.subTest(style=name):
                doc, msp = dim_doc()
                style = doc.dimstyles.new(name.upper())
                for k, v in attrs.items():
                    style.dxf.set(k, v)
                msp.add_linear_dim(base=(0, 10), p1=(0, 0), p2=(80, 0), dimstyle=name.upper(),
                                   override=override or None).render()
                summary, recs = convert(doc, "style-" + name)
                d = self.dims(recs)
                self.assertEqual(len(d), 1)
                self.assertEqual(d[0]["h"], f32(h))
                if arrow is not None:
                    self.assertEqual(d[0]["arrows_length"], f32(arrow))
                self.assertEqual(d[0]["nb_decimal"], decimals)

    def test_radius_stays_a_radius(self):
        doc, msp = dim_doc()
        style = doc.dimstyles.new("R")
        style.dxf.dimzin = 8
        style.dxf.dimdec = 2
        msp.add_circle((0, 0), 30)
        msp.add_circle((100, 0), 30)
        msp.add_radius_dim(center=(0, 0), radius=30, angle=30, dimstyle="R").render()
        msp.add_diameter_dim(center=(100, 0), radius=30, angle=30, dimstyle="R").render()
        summary, recs = convert(doc, "radius")
        r, d = self.dims(recs)
        self.assertEqual(r["kind"], 4)
        self.assertEqual(d["kind"], 4)
        # A whole turn is a diameter; the radius has no sweep, at its angle.
        g = r["geom"]
        self.assertEqual(g[2], 30.0)
        self.assertEqual(g[3], g[4])
        self.assertAlmostEqual(g[3], 0.5235987755982988, places=6)
        gd = d["geom"]
        self.assertAlmostEqual(gd[4] - gd[3], 6.283185307179586, places=6)
        self.assertEqual(r["nb_decimal"], 0)
        # Every output after the import: the drawing says R30 and Ø60.
        svg = work("radius.svg")
        p = run(ARGS.render, "-o", svg, work("radius.geo"))
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(svg, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(">R30<", text)
        self.assertIn(">\u00d860<", text)
        # And the DXF geo-convert writes of it: a radial and a diametric one.
        back = work("radius-back.dxf")
        p = run(ARGS.convert, work("radius.geo"), "-o", back)
        self.assertEqual(p.returncode, 0, p.stderr)
        types = sorted(e.dimtype & 7 for e in ezdxf.readfile(back).modelspace().query("DIMENSION"))
        self.assertEqual(types, [3, 4])


class Splines(unittest.TestCase):
    def test_ours_come_back_exact(self):
        # A uniform cubic spline of 20 poles, through geo-convert's DXF
        # (clamped knots) and back: the same 20 poles.
        poles = [(float(i), (i * 7 % 5) - 2.0, 0.0) for i in range(20)]
        geo = work("ours.geo")
        with geoexport.Database(library=ARGS.library) as db:
            first = db.pole(poles[0])
            for p in poles[1:]:
                db.pole(p)
            db.spline(0, first, count=len(poles))
            db.confirm()
            db.save(geo)
        dxf = work("ours.dxf")
        p = run(ARGS.convert, geo, "-o", dxf)
        self.assertEqual(p.returncode, 0, p.stderr)
        back = work("ours-back.geo")
        summary = geoexport.from_dxf(dxf, back, library=ARGS.library)
        self.assertEqual([w for w in summary.warnings if "SPLINE" in w], [])
        recs = records(inspect(back)[1])
        pole_recs = recs[POLES]
        self.assertEqual(len(pole_recs), 20)
        for r, q in zip(pole_recs, poles):
            self.assertAlmostEqual(r["x"], q[0], places=9)
            self.assertAlmostEqual(r["y"], q[1], places=9)

    def test_large_drawing(self):
        # 5000 units across, two splines of uneven knots: both kept, fitted
        # to the drawing's size, quickly.
        doc, msp = dim_doc()
        msp.add_line((0, 0), (5000, 3000))
        msp.add_spline(fit_points=[(0, 0), (1200, 2500), (2600, 400), (5000, 3000)])
        msp.add_spline(fit_points=[(100, 100), (900, 2900), (1000, 100), (4000, 2000), (4900, 200)])
        t0 = time.perf_counter()
        summary, recs = convert(doc, "large")
        self.assertLess(time.perf_counter() - t0, 2.0)
        self.assertEqual(dict(summary.left_out), {})
        self.assertEqual(summary.taken[5], 2, summary.line())
        self.assertEqual(len(summary.approximations), 2)
        for a in summary.approximations:
            m = re.match(r"fitted with (\d+) poles within (\S+)", a["what"])
            self.assertTrue(m, a)
            # 1e-5 of the drawing's diagonal: the line's, or more where the
            # extents hold the splines' poles
            self.assertGreaterEqual(float(m.group(2)), 0.999e-5 * (5000 ** 2 + 3000 ** 2) ** 0.5)
            self.assertLess(float(m.group(2)), 1.5e-5 * (5000 ** 2 + 3000 ** 2) ** 0.5)

    def test_fit_within_tolerance(self):
        # The fitted curve stays within the tolerance of ezdxf's own.
        import numpy
        from geoexport import _dxf_spline
        doc, msp = dim_doc()
        s = msp.add_spline(fit_points=[(0, 0), (3, 7), (4, -2), (9, 1), (12, 12)])
        bs = s.construction_tool()
        r = _dxf_spline.convert(bs, 1e-4)
        self.assertEqual(r.how, "fitted")
        ref = numpy.array([tuple(p) for p in bs.flattening(1e-7)])[:, :2]
        a, ab = ref[:-1], ref[1:] - ref[:-1]
        n = len(r.poles)
        ours = _dxf_spline.uniform_points(r.poles, numpy.linspace(0, n - 3, 3000))[:, :2]
        # every point of ours near ezdxf's curve (its polyline within 1e-7)
        worst = 0.0
        for chunk in numpy.array_split(ours, 30):
            w = numpy.clip(numpy.einsum("pk,sk->ps", chunk, ab) - numpy.einsum("sk,sk->s", a, ab)[None, :], 0, None)
            w = numpy.minimum(w / numpy.einsum("sk,sk->s", ab, ab)[None, :], 1.0)
            foot = a[None, :, :] + w[:, :, None] * ab[None, :, :]
            worst = max(worst, float(numpy.linalg.norm(foot - chunk[:, None, :], axis=2).min(axis=1).max()))
        self.assertLess(worst, 1e-4 + 1e-6)


class Kinds(unittest.TestCase):
    def test_hatch_with_a_hole(self):
        doc, msp = dim_doc()
        h = msp.add_hatch(color=2)
        h.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True, flags=1)
        edge = h.paths.add_edge_path(flags=16)
        edge.add_arc((5, 5), 2, 0, 360)
        summary, recs = convert(doc, "hatch")
        self.assertEqual(dict(summary.left_out), {})
        profiles = recs[120]
        self.assertEqual(len(profiles), 2)
        for p in profiles:
            self.assertEqual((p["closed"], p["mat"]), (1, 1), p)  # closed, filled
        self.assertEqual([p["nb"] for p in profiles], [4, 1])
        self.assertEqual(summary.taken[21], 1)  # the group of outline and hole

    def test_multileader(self):
        doc, msp = dim_doc()
        ml = msp.add_multileader_mtext("Standard")
        ml.set_content("Note", char_height=2.0)
        ml.add_leader_line(ezdxf.render.mleader.ConnectionSide.left, [(-20, -10)])
        ml.build(insert=ezdxf.math.Vec2(0, 0))
        summary, recs = convert(doc, "mleader")
        self.assertEqual(dict(summary.left_out), {}, summary.line())
        self.assertEqual([r["text"] for r in recs[108]], ["Note"])
        self.assertGreaterEqual(summary.taken[2], 1)  # its line

    def test_each_kind_without_an_element(self):
        # kind, how to add it, the element kinds it must make at least
        def image(doc, msp):
            d = doc.add_image_def("x.png", (100, 100))
            msp.add_image(d, (0, 0), (10, 10))
        cases = [
            ("SOLID", lambda doc, msp: msp.add_solid([(0, 0), (4, 0), (0, 3), (4, 3)]), {2: 4, 11: 1}),
            ("TRACE", lambda doc, msp: msp.add_trace([(0, 0), (4, 0), (0, 3)]), {2: 3, 11: 1}),
            ("3DFACE", lambda doc, msp: msp.add_3dface([(0, 0, 0), (4, 0, 1), (4, 4, 2), (0, 4, 1)]), {2: 4, 11: 1}),
            ("IMAGE", image, {2: 4, 11: 1}),
            ("WIPEOUT", lambda doc, msp: msp.add_wipeout([(0, 0), (5, 0), (5, 5)]), {2: 3, 11: 1}),
            ("RAY", lambda doc, msp: (msp.add_line((0, 0), (10, 10)), msp.add_ray((5, 5), (1, 0))), {2: 2}),
            ("XLINE", lambda doc, msp: (msp.add_line((0, 0), (10, 10)), msp.add_xline((5, 5), (0, 1))), {2: 2}),
            ("MESH", lambda doc, msp: _cube(msp), {2: 12}),
            ("POLYFACE", lambda doc, msp: _polyface(msp), {2: 5}),
        ]
        for kind, add, want in cases:
            with self.subTest(kind=kind):
                doc, msp = dim_doc()
                add(doc, msp)
                summary, recs = convert(doc, "kind-" + kind)
                self.assertEqual(dict(summary.left_out), {}, summary.line())
                for t, n in want.items():
                    self.assertEqual(summary.taken[t], n, summary.line())
        # The clipped lines end on the drawing's extents: the header's when
        # it has them, else the box of the entities' points, a block's
        # carried by its insert's transform (scaled 2, turned 90 degrees,
        # at (100, 0): the block's line (0, 0)-(10, 10) spans x 80..100,
        # y 0..20). ray: from (5, 5) or (85, 5) along x; xline: through
        # (5, 5) or (90, 5) along y.
        def line(doc, msp):
            msp.add_line((0, 0), (10, 10))

        def header(doc, msp):
            msp.add_line((0, 0), (10, 10))

        def insert(doc, msp):
            doc.blocks.new("B").add_line((0, 0), (10, 10))
            msp.add_blockref("B", (100, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 90})

        cases = [
            ("line", line, (5, 5), (5, 5), [(5, 5, 10, 5), (5, 0, 5, 10)]),
            ("header", header, (5, 5), (5, 5), [(5, 5, 30, 5), (5, -20, 5, 40)]),
            ("insert", insert, (85, 5), (90, 5), [(85, 5, 100, 5), (90, 0, 90, 20)]),
        ]
        for name, add, ray, xline, want in cases:
            with self.subTest(extents=name):
                doc, msp = dim_doc()
                add(doc, msp)
                msp.add_ray(ray, (1, 0))
                msp.add_xline(xline, (0, 1))
                if name == "header":  # ezdxf writes the extents "never measured": written over here
                    doc.saveas(work("clipped-header.dxf"))
                    with open(work("clipped-header.dxf"), encoding="utf-8") as f:
                        text = f.read()
                    for var, (x, y) in (("EXTMIN", (-20, -20)), ("EXTMAX", (30, 40))):
                        text, n = re.subn(r"\n\$%s\n 10\n\S+\n 20\n\S+\n 30\n\S+\n" % var,
                                          "\n$%s\n 10\n%g\n 20\n%g\n 30\n0\n" % (var, x, y), text)
                        self.assertEqual(n, 1, var)
                    with open(work("clipped-header.dxf"), "w", encoding="utf-8") as f:
                        f.write(text)
                    geo = work("clipped-header.geo")
                    geoexport.from_dxf(work("clipped-header.dxf"), geo, library=ARGS.library)
                    recs = records(inspect(geo)[1])
                else:
                    summary, recs = convert(doc, "clipped-" + name)
                segs = recs[103][-2:]
                ends = [(s["start_point"]["x"], s["start_point"]["y"], s["end_point"]["x"], s["end_point"]["y"])
                        for s in segs]
                for got, w in zip(ends, want):
                    for a, b in zip(got, w):
                        self.assertAlmostEqual(a, b, places=6, msg=(got, w))

    def test_mtext_wrapped_and_text_fitted(self):
        doc, msp = dim_doc()
        # 4 words of 4 characters, 1 high: 4 x 0.56 = 2.24 a word; a box 5
        # wide holds two words and the space ("abcd efgh" is 9 x 0.56 = 5.04
        # > 5): one a line.
        msp.add_mtext("abcd efgh ijkl mnop", dxfattribs={"insert": (0, 0), "char_height": 1, "width": 5.1})
        t = msp.add_text("ALIGNED", dxfattribs={"height": 5})
        t.set_placement((0, 20), (14, 20), align=ezdxf.enums.TextEntityAlignment.ALIGNED)
        summary, recs = convert(doc, "texts")
        texts = recs[108]
        self.assertEqual([r["text"] for r in texts[:-1]], ["abcd efgh", "ijkl mnop"])
        self.assertEqual(texts[-1]["height"], f32(14 / (0.56 * 7)))
        self.assertEqual(texts[-1]["x"], 0.0)

    def test_set_aside_and_layouts(self):
        doc, msp = dim_doc()
        blk = doc.blocks.new("B")
        blk.add_attdef("TAG", (0, 0))
        blk.add_line((0, 0), (1, 0))
        msp.add_blockref("B", (0, 0)).add_auto_attribs({"TAG": "v"})
        paper = doc.layouts.new("Sheet")
        paper.add_line((0, 0), (1, 1))
        paper.add_circle((0, 0), 3)
        summary, recs = convert(doc, "aside", report=work("aside.json"))
        self.assertEqual(dict(summary.left_out), {})
        self.assertEqual(summary.set_aside["ATTDEF"], 1)
        self.assertEqual(summary.set_aside["in layout Sheet"], 2)
        self.assertIn("set aside", summary.line())
        with open(work("aside.json"), encoding="utf-8") as f:
            rep = json.load(f)
        self.assertEqual({a["kind"]: a["count"] for a in rep["set_aside"]}, {"ATTDEF": 1, "in layout Sheet": 2})
        self.assertTrue(all(a["reason"] for a in rep["set_aside"]))
        # --layout Sheet: its two entities, the model space's counted
        summary, recs = convert(doc, "sheet", layout="Sheet")
        self.assertEqual((summary.taken[2], summary.taken[3]), (1, 1))
        self.assertGreater(summary.set_aside["in layout Model"], 0)
        with self.assertRaises(dxf_in._dxf_report.LayoutError):
            convert(doc, "nosuch", layout="Nosuch")
        # The same through geo-convert, whose --layout and --report reach the
        # importer: the sheet's segment and circle, and its report.
        env = dict(os.environ, GEOEXPORT_PYTHON="/usr/bin/python3")
        r = run(ARGS.convert, work("aside.dxf"), "-o", work("sheet-cli.geo"), "--layout", "Sheet",
                "--report", work("sheet-cli.json"), env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(work("sheet-cli.json"), encoding="utf-8") as f:
            rep = json.load(f)
        self.assertGreater({a["kind"]: a["count"] for a in rep["set_aside"]}["in layout Model"], 0)
        status, report = inspect(work("sheet-cli.geo"))
        self.assertEqual(status, 0, report)
        self.assertEqual((len(records(report).get(103, [])), len(records(report).get(104, []))), (1, 1))
        r = run(ARGS.convert, work("aside.dxf"), "-o", work("nosuch-cli.geo"), "--layout", "Nosuch", env=env)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("Nosuch", r.stderr)
        self.assertFalse(os.path.exists(work("nosuch-cli.geo")))


def _cube(msp):
    mesh = msp.add_mesh()
    with mesh.edit_data() as m:
        m.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
        m.faces = [(0, 1, 2, 3), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]


def _polyface(msp):
    pf = msp.add_polyface()
    pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])
    pf.append_face([(0, 0, 0), (1, 1, 0), (0, 1, 0)])


def main():
    global ARGS, geoexport, dxf_in
    here = os.path.dirname(os.path.abspath(__file__))
    tree = os.path.dirname(os.path.dirname(here))
    p = argparse.ArgumentParser()
    for name in ("convert", "inspect", "render", "work", "package", "library"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--corpus", default=os.path.join(os.path.dirname(tree), "shared", "dxf-corpus", "files"))
    p.add_argument("--tree", default=tree, help="the checkout (for the benchmark's drawing)")
    ARGS, rest = p.parse_known_args()
    sys.path.insert(0, ARGS.package)
    import geoexport as package
    from geoexport import dxf_in as module
    geoexport, dxf_in = package, module
    if os.path.isdir(ARGS.work):
        shutil.rmtree(ARGS.work)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
