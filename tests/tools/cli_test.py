#!/usr/bin/env python3
"""The tools as an integrator runs them: geo-demo writes its part, geo-inspect
accepts it and the sample writer's file, lists them as valid JSON holding the
values written, and names the faults of damaged copies; geo-render draws
them as SVG that parses as XML, one shape per drawable element, without the
dead and hidden ones. On a file of some tens of megabytes their memory stays
a fraction of the file's size; out of memory and I/O errors end with a
message and exit status 2 (a full disk: outputs_test.py). Every tool
answers the same command line the same way (CommandLine): --help,
--version, unknown options, "-" for the standard streams, and files it
cannot use.

  cli_test.py --inspect EXE --render EXE --demo EXE --writer EXE --work DIR
              [--copy EXE] [--convert EXE] [--sample EXE] [--diff EXE] [--sanitized]
"""
import base64
import collections
import json
import math
import os
import re
import resource
import shutil
import subprocess
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import kinds  # noqa: E402
import tool_test  # noqa: E402


ARGS = None
# Read before the classes are defined: skipIf needs it.
ARGS_SANITIZED = "--sanitized" in sys.argv
SVG = "{http://www.w3.org/2000/svg}"
# The drawn kinds (section code -> class), from the table of records.
DRAWN_SECTIONS = kinds.table().drawn
# The classes of the SVG's elements.
KINDS = tuple(dict.fromkeys(DRAWN_SECTIONS.values()))


def run(*argv, expect=None):
    return tool_test.run(ARGS.work, *argv, expect=expect)


def work(name):
    return os.path.join(ARGS.work, name)


def inspect_json(path, *extra):
    r = run(ARGS.inspect, path, "--json", "--records", *extra)
    return r, json.loads(r.stdout)


def errors(doc):
    return [f for f in doc["findings"] if f["severity"] == "error"]


def section(doc, code):
    found = [s for s in doc["sections"] if s["code"] == code]
    if not found:
        raise AssertionError("no section %d" % code)
    return found[0]


def fields(doc, code, index):
    return section(doc, code)["records"][index]["fields"]


def render(path, *extra):
    out = work(os.path.basename(path) + "".join(extra) + ".svg")
    run(ARGS.render, path, "-o", out, *extra, expect=0)
    return ET.parse(out).getroot()


def shapes(root):
    """The drawn elements: the nodes with a class, by kind."""
    return [e for e in root.iter() if e.get("class") in KINDS]


def numbers(text):
    return [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", text)]


def expected_shapes(doc):
    """Elements the renderer must draw, by kind: those whose attribute status
    is neither 0 (dead) nor 2 (hidden); splines need four poles or more."""
    attrs = section(doc, 10)["records"]
    counts = collections.Counter()
    for code, kind in DRAWN_SECTIONS.items():
        for s in (s for s in doc["sections"] if s["code"] == code):
            for rec in s["records"]:
                f = rec["fields"]
                if attrs[f["attr_index"]]["fields"]["status"] in (0, 2):
                    continue
                if kind == "spline" and f["nb_pts"] < 4:
                    continue
                counts[kind] += 1
    return counts


class Demo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # geo-demo writes demo.geo into the current folder by default.
        r = run(ARGS.demo, expect=0)
        cls.path = work("demo.geo")
        assert "demo.geo" in r.stdout, r.stdout
        assert os.path.exists(cls.path)

    def test_inspector_accepts_it(self):
        r = run(ARGS.inspect, self.path, expect=0)
        self.assertIn("valid", r.stdout.splitlines()[-1])
        for name in ("header", "directory", "points", "segments", "circles", "arcs", "splines",
                     "models", "profiles", "texts", "dimensions", "families", "groups",
                     "attributes", "poles"):
            self.assertRegex(r.stdout, r"\n\s+\d+\s+\d+\s+%s\s" % name)
        self.assertNotIn("offset ", r.stdout.split("total:")[1])

    def test_records_listing_names_fields(self):
        r = run(ARGS.inspect, self.path, "--records", expect=0)
        self.assertIn('program_name="geo-demo"', r.stdout)
        self.assertRegex(r.stdout, r"radius=15 normal\.x=0 normal\.y=0 normal\.z=1")

    def test_json_holds_the_demo(self):
        r, doc = inspect_json(self.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(doc["valid"])
        self.assertEqual(doc["findings"], [])
        header = fields(doc, 1, 0)
        self.assertEqual(header["program_name"], "geo-demo")
        self.assertEqual(header["program_version"], "1.0")
        # The plate's outline: a closed profile of four segments and four
        # arcs, alternating.
        outline = fields(doc, 120, 0)
        self.assertEqual(outline["closed"], 1)
        self.assertEqual([m["code"] for m in outline["members"]], [103, 105] * 4)
        # The bore and the second model's translation.
        bore = fields(doc, 104, 4)
        self.assertEqual((bore["centre"], bore["radius"]), ({"x": 110, "y": 50, "z": 0}, 15))
        # The bracket's model: turned by 30 degrees, moved to (200, 20); the
        # matrix as four rows.
        bracket = fields(doc, 107, 1)["mat_local"]
        c, s = math.cos(math.pi / 6), math.sin(math.pi / 6)
        want = [[c, -s, 0, 200], [s, c, 0, 20], [0, 0, 1, 0], [0, 0, 0, 1]]
        for got_row, want_row in zip(bracket, want):
            for g, w in zip(got_row, want_row):
                self.assertAlmostEqual(g, w, places=12)
        self.assertEqual(len(bracket), 4)
        self.assertEqual(section(doc, 130)["records"][0]["fields"]["nb_pts"], 20)
        self.assertEqual(section(doc, 132)["count"], 20)
        self.assertEqual(section(doc, 61)["records"][0]["fields"]["members"], [0, 1, 2, 3])

    def test_render_draws_each_visible_element_once(self):
        _, doc = inspect_json(self.path)
        root = render(self.path)
        drawn = collections.Counter(e.get("class") for e in shapes(root))
        self.assertEqual(drawn, expected_shapes(doc))
        # From the demo's source: the datum point, 10 visible segments (the
        # slot's centre line is hidden), the 4 holes, the bore and the
        # bracket's hole, 4 corners, 2 slot ends and the tilted arc, the
        # spline, 2 texts, 4 dimensions.
        self.assertEqual(drawn, collections.Counter(point=1, segment=10, circle=6, arc=7, spline=1,
                                                    text=2, dimension=4))
        names = [e.get("data-name") for e in shapes(root)]
        self.assertEqual(len(names), len(set(names)))
        self.assertNotIn("SEG7", names)  # the hidden centre line
        layers = sorted(int(g.get("data-layer")) for g in root.findall(SVG + "g"))
        self.assertEqual(layers, [1, 2, 3, 4, 6, 10, 20])

    def test_render_places_the_bracket_by_its_model(self):
        root = render(self.path)
        # The bracket's first side runs from (0, 0) to (40, 0) in its frame,
        # turned by 30 degrees and moved to (200, 20); Y is flipped.
        side = [e for e in shapes(root) if e.get("data-name") == "SEG8"][0]
        c, s = math.cos(math.pi / 6), math.sin(math.pi / 6)
        got = [float(side.get(k)) for k in ("x1", "y1", "x2", "y2")]
        want = [200, -20, 200 + 40 * c, -(20 + 40 * s)]
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, places=5)


def by_name(root, name):
    found = [e for e in shapes(root) if e.get("data-name") == name]
    if len(found) != 1:
        raise AssertionError("%d elements named %s" % (len(found), name))
    return found[0]


def children(e, tag):
    return [c for c in e if c.tag == SVG + tag]


class Drafting(unittest.TestCase):
    """The demo's dimensions as a drafter draws them, their geometry worked
    out from the values geo_demo.cpp gives them: text 3.5 high, arrows 2.5
    long with 30 degrees between their sides; so an extension line starts
    3.5 / 4 = 0.875 from the feature and runs 3.5 / 2 = 1.75 past the
    dimension line. The view flips Y."""
    H, ARROW, GAP, OVER = 3.5, 2.5, 0.875, 1.75
    SIDE = 2.5 * math.tan(math.radians(15))  # half an arrowhead's base

    @classmethod
    def setUpClass(cls):
        cls.path = work("drafting.geo")
        run(ARGS.demo, cls.path, expect=0)
        cls.root = render(cls.path)

    def points(self, polygon):
        return [tuple(map(float, p.split(","))) for p in polygon.get("points").split()]

    def assertHasLine(self, lines, want):
        if not any(all(abs(g - w) < 1e-6 for g, w in zip(l, want)) for l in lines):
            raise AssertionError("no line %s among %s" % (want, lines))

    def assertPoints(self, got, want):
        self.assertEqual(len(got), len(want))
        for g, w in zip(got, want):
            self.assertAlmostEqual(g[0], w[0], places=6, msg=(got, want))
            self.assertAlmostEqual(g[1], w[1], places=6, msg=(got, want))

    def test_width_has_extension_lines_arrows_and_centred_text(self):
        # From (0, 10) and (160, 10), the dimension line through the text
        # at (80, -14): in the view y = 14.
        dim = by_name(self.root, "DIM1")
        lines = [[float(l.get(k)) for k in ("x1", "y1", "x2", "y2")] for l in children(dim, "line")]
        self.assertIn([0, -(10 - self.GAP), 0, 14 + self.OVER], lines)
        self.assertIn([160, -(10 - self.GAP), 160, 14 + self.OVER], lines)
        arrows = [self.points(p) for p in children(dim, "polygon")]
        self.assertEqual(len(arrows), 2)
        self.assertPoints(arrows[0], [(0, 14), (self.ARROW, 14 + self.SIDE), (self.ARROW, 14 - self.SIDE)])
        self.assertPoints(arrows[1], [(160, 14), (160 - self.ARROW, 14 - self.SIDE),
                                      (160 - self.ARROW, 14 + self.SIDE)])
        self.assertTrue(all(p.get("fill") == p.get("stroke") for p in children(dim, "polygon")))
        # The dimension line, broken at the text: two pieces at y = 14 from
        # the arrows' tips towards the middle.
        pieces = sorted(l for l in lines if l[1] == 14 and l[3] == 14)
        self.assertEqual(len(pieces), 2)
        self.assertEqual((pieces[0][0], pieces[1][2]), (0, 160))
        self.assertLess(pieces[0][2], 80)
        self.assertGreater(pieces[1][0], 80)
        text = children(dim, "text")[0]
        self.assertEqual((text.text, text.get("text-anchor"), text.get("transform")), ("160.0", "middle", None))
        # Its middle on the line: the baseline 0.35 of its height below.
        self.assertEqual((float(text.get("x")), float(text.get("y"))), (80, 14 + 0.35 * self.H))

    def test_height_text_is_aligned_with_its_line(self):
        # Vertical, through (-16, 50): the text turned to read upwards, its
        # middle on the line x = -16.
        dim = by_name(self.root, "DIM2")
        text = children(dim, "text")[0]
        self.assertEqual(text.text, "100.0")
        x, y = float(text.get("x")), float(text.get("y"))
        self.assertAlmostEqual(x, -16 + 0.35 * self.H)
        self.assertAlmostEqual(y, -50)
        self.assertEqual(numbers(text.get("transform")), [-90, x, y])
        lines = [[float(l.get(k)) for k in ("x1", "y1", "x2", "y2")] for l in children(dim, "line")]
        self.assertIn([10 - self.GAP, 0, -16 - self.OVER, 0], lines)
        self.assertIn([10 - self.GAP, -100, -16 - self.OVER, -100], lines)

    def test_bore_is_dimensioned_by_its_diameter_with_a_leader_to_the_text(self):
        # A whole turn: the line across the bore towards the text at
        # (130, 70), arrowheads at both ends on the circle, the leader on to
        # the text, which starts just after it.
        dim = by_name(self.root, "DIM3")
        d = 15 / math.sqrt(2)
        near, far = (110 + d, -(50 + d)), (110 - d, -(50 - d))
        lines = [[float(l.get(k)) for k in ("x1", "y1", "x2", "y2")] for l in children(dim, "line")]
        self.assertEqual(len(lines), 2)
        for got, want in zip(lines, ([*far, *near], [*near, 130, -70])):
            for g, w in zip(got, want):
                self.assertAlmostEqual(g, w, places=5)
        tips = sorted(self.points(p)[0] for p in children(dim, "polygon"))
        self.assertPoints(tips, sorted([near, far]))
        text = children(dim, "text")[0]
        self.assertEqual((text.text, text.get("text-anchor")), ("\u00d830.0", None))
        self.assertAlmostEqual(float(text.get("x")), 130 + 0.3 * self.H)

    def test_angle_has_its_arc_extension_lines_and_arrows(self):
        # The top (y = 100) and the right side (x = 160) meet at (160, 100);
        # the text at (176, 116) puts the arc outside the corner, radius
        # 16 sqrt 2, from the +x ray to the +y ray.
        dim = by_name(self.root, "DIM4")
        r = 16 * math.sqrt(2)
        arcs = children(dim, "path")
        self.assertEqual(len(arcs), 2)  # broken at the text
        for a in arcs:
            v = numbers(a.get("d"))
            self.assertAlmostEqual(v[2], r)
            for x, y in ((v[0], v[1]), (v[7], v[8])):
                self.assertAlmostEqual(math.hypot(x - 160, y + 100), r, places=6)
        starts = sorted((round(numbers(a.get("d"))[0], 6), round(numbers(a.get("d"))[1], 6)) for a in arcs)
        self.assertIn((round(160 + r, 6), -100.0), starts)
        lines = [[float(l.get(k)) for k in ("x1", "y1", "x2", "y2")] for l in children(dim, "line")]
        self.assertHasLine(lines, [150 + self.GAP, -100, 160 + r + self.OVER, -100])
        self.assertHasLine(lines, [160, -(90 + self.GAP), 160, -(100 + r + self.OVER)])
        tips = sorted(self.points(p)[0] for p in children(dim, "polygon"))
        self.assertPoints(tips, sorted([(160 + r, -100), (160, -(100 + r))]))
        self.assertEqual(children(dim, "text")[0].text, "90.0\u00b0")

    def test_arcs_in_the_plane_are_exact_and_tilted_ones_within_tolerance(self):
        # A corner of the outline: centre (150, 10), radius 10, -90 to 0
        # degrees counter-clockwise: in the view from (150, 0) to (160, -10).
        corner = by_name(self.root, "ARC1")
        self.assertEqual(numbers(corner.get("d")), [150, 0, 10, 10, 0, 0, 0, 160, -10])
        # The tilted half circle: centre (110, 50, 10), radius 20, its plane
        # turned 30 degrees about X; sampled so that no chord strays from
        # the ellipse by more than 1/20000 of the drawing's larger side.
        box = numbers(self.root.get("viewBox"))
        tolerance = max(box[2], box[3]) / 20000
        tilted = by_name(self.root, "ARC7")
        pts = self.points(tilted)
        c30 = math.cos(math.pi / 6)

        def at(t):
            return 110 + 20 * math.cos(t), -(50 + 20 * c30 * math.sin(t))
        # Each sample on the ellipse: (x - 110) / 20 = cos t, (-y - 50) / (20 cos 30) = sin t.
        cs = [((x - 110) / 20, (-y - 50) / (20 * c30)) for x, y in pts]
        for c, s in cs:
            self.assertAlmostEqual(math.hypot(c, s), 1, places=7)
        ts = [math.atan2(s, c) for c, s in cs]
        self.assertAlmostEqual(ts[0], 0, places=7)
        self.assertAlmostEqual(ts[-1], math.pi, places=7)
        for k in range(len(pts) - 1):
            mid = at((ts[k] + ts[k + 1]) / 2)
            chord = ((pts[k][0] + pts[k + 1][0]) / 2, (pts[k][1] + pts[k + 1][1]) / 2)
            self.assertLess(math.dist(mid, chord), tolerance)
        self.assertLess(len(pts), 400)  # and not more finely than that needs

    def test_strokes_are_in_drawing_units_with_round_ends(self):
        with open(work("drafting.geo.svg"), encoding="utf-8") as f:
            self.assertNotIn("vector-effect", f.read())
        box = numbers(self.root.get("viewBox"))
        span = max(box[2], box[3])
        self.assertAlmostEqual(float(self.root.get("stroke-width")), span * 0.0012)
        self.assertEqual((self.root.get("stroke-linecap"), self.root.get("stroke-linejoin")), ("round", "round"))
        self.assertAlmostEqual(float(by_name(self.root, "DIM1").get("stroke-width")), span * 0.0007)

    def test_spline_is_its_bezier_segments(self):
        # 20 poles: 17 cubic segments; the first starts at (P0 + 4 P1 + P2) / 6.
        spline = by_name(self.root, "SPL1")
        d = spline.get("d")
        self.assertEqual(d.count("C"), 17)
        pole = [(30 + 5.0 * k, 75 + 8 * math.sin(k * 0.8)) for k in range(3)]
        start = numbers(d)[:2]
        self.assertAlmostEqual(start[0], (pole[0][0] + 4 * pole[1][0] + pole[2][0]) / 6)
        self.assertAlmostEqual(start[1], -(pole[0][1] + 4 * pole[1][1] + pole[2][1]) / 6)


class Writer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = work("writer.geo")
        run(ARGS.writer, cls.path, expect=0)

    def test_json_holds_the_values_written(self):
        r, doc = inspect_json(self.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        header = fields(doc, 1, 0)
        self.assertEqual((header["program_name"], header["program_version"], header["program_date"]),
                         ("writer", "2.0", 123456))
        point = fields(doc, 101, 0)
        self.assertEqual((point["x"], point["y"], point["z"]), (1.5, -2.25, 0))
        arc = fields(doc, 105, 0)
        self.assertEqual(arc["radius"], -3)
        self.assertAlmostEqual(arc["end_angle"], math.pi / 2)
        text = fields(doc, 108, 0)
        self.assertEqual(text["text"], 'Hi <&> "q"')
        self.assertEqual(text["height"], 2.5)
        dim = fields(doc, 109, 0)
        self.assertEqual(dim["members"], [{"code": 103, "index": 0}])
        self.assertEqual([dim["geom"][k] for k in (2, 3, 6, 7)], [0, -2, 10, -2])
        self.assertEqual(len(dim["geom"]), 8)
        arc_frame = fields(doc, 105, 0)["orientation"]
        self.assertEqual(arc_frame, [[1, 0, 0], [0, 1, 0], [0, 0, 1]])
        attrs = {a["fields"]["name"]: a["fields"] for a in section(doc, 10)["records"]}
        self.assertEqual(attrs["SEG2"]["status"], 2)
        self.assertEqual(attrs["SEG3"]["status"], 0)
        self.assertEqual(attrs["CIR1"]["layers"], [2, 7])
        self.assertEqual(attrs["CIR1"]["colour"], 3)
        self.assertEqual(attrs["PT1"]["layers"], [3])

    def test_render_leaves_out_dead_and_hidden(self):
        root = render(self.path)
        names = sorted(e.get("data-name") for e in shapes(root))
        self.assertEqual(names, ["ARC1", "CIR1", "DIM1", "PT1", "SEG1", "SPL1", "TEXT1"])
        text = [e for e in shapes(root) if e.get("class") == "text"][0]
        self.assertEqual(text.text, 'Hi <&> "q"')
        self.assertEqual(float(text.get("font-size")), 2.5)
        self.assertEqual((float(text.get("x")), float(text.get("y"))), (1, -2))
        dim = [e for e in shapes(root) if e.get("class") == "dimension"][0]
        self.assertEqual([t.text for t in dim.iter(SVG + "text")], ["10.00"])
        # The clockwise arc of radius 3 from 0 to 90 degrees covers three
        # quarters of the circle, through (-3, 0): in the view (Y down) from
        # (3, 0) to (0, -3) by the large arc, turning towards +y (flag 1).
        arc = [e for e in shapes(root) if e.get("class") == "arc"][0]
        self.assertEqual(arc.tag, SVG + "path")
        self.assertEqual(numbers(arc.get("d")), [3, 0, 3, 3, 0, 1, 1, 0, -3])
        self.assertRegex(arc.get("d"), r"^M[^A]+A[^A]+$")

    def test_render_groups_by_lowest_layer(self):
        root = render(self.path)
        groups = {g.get("id"): g for g in root.findall(SVG + "g") if g.get("id") != "banner"}
        self.assertEqual(sorted(groups), ["layer-2", "layer-3"])
        self.assertEqual([e.get("data-name") for e in shapes(groups["layer-2"])], ["CIR1"])
        with open(work("writer.geo.svg"), encoding="utf-8") as f:
            self.assertIn("CIR1 also on layers 7", f.read())

    def test_render_one_layer(self):
        only7 = render(self.path, "--layer", "7")
        self.assertEqual([e.get("data-name") for e in shapes(only7)], ["CIR1"])
        only3 = render(self.path, "--layer", "3")
        self.assertEqual(len(shapes(only3)), 6)
        self.assertEqual(len(shapes(render(self.path, "--layer", "200"))), 0)


class Damaged(unittest.TestCase):
    # The writer's file: header section 16 + (1+8) + (1+4) + 4 + (1+6) + (1+3)
    # + 4 = 49 bytes, section 40 to 67, the directory header at 67, its
    # entries from 83.
    DIRECTORY = 49 + 18
    ENTRIES = DIRECTORY + 16

    @classmethod
    def setUpClass(cls):
        cls.path = work("writer-for-damage.geo")
        run(ARGS.writer, cls.path, expect=0)
        with open(cls.path, "rb") as f:
            cls.good = f.read()

    def write(self, name, data):
        path = work(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_truncated_copy_names_the_cut(self):
        path = self.write("cut.geo", self.good[:1000])
        r = run(ARGS.inspect, path, expect=1)
        lines = r.stdout.splitlines()
        # Entry 152 starts at 83 + 152 * 6 = 995; its offset field at 997
        # needs 4 bytes and has 3.
        self.assertIn("offset %d: directory section: length 1546 runs 619 bytes past the end "
                      "of the file (1000 bytes)" % (self.DIRECTORY + 2), lines)
        self.assertIn("offset 997: directory record 152 is cut short: field offset needs 4 bytes, "
                      "3 remain in the file", lines)
        for line in lines[lines.index(next(l for l in lines if l.startswith("total:"))) + 1:]:
            self.assertRegex(line, r"^(warning: )?offset \d+: \S")

    def test_problems_go_to_stderr_with_json(self):
        data = bytearray(self.good)
        data[self.ENTRIES + 6 * 2 + 2] ^= 0x01  # the segments' directory offset
        path = self.write("moved.geo", bytes(data))
        r = run(ARGS.inspect, path, "--json", expect=1)
        doc = json.loads(r.stdout)
        self.assertFalse(doc["valid"])
        at = self.ENTRIES + 6 * 2 + 2
        self.assertEqual([p["offset"] for p in errors(doc)], [at])
        self.assertEqual(doc["errors"], 1)
        # stderr: every finding, in the order of the JSON.
        lines = r.stderr.splitlines()
        self.assertEqual(len(lines), len(doc["findings"]))
        self.assertRegex(lines[[f["severity"] for f in doc["findings"]].index("error")],
                         r"^offset %d: directory entry 2 \(segments\): offset \d+, but "
                         r"the segments section begins at \d+$" % at)

    def test_renderer_still_draws_a_damaged_file_under_a_banner(self):
        path = self.write("cut-late.geo", self.good[:-10])
        out = work("cut-late.svg")
        r = run(ARGS.render, path, "-o", out, expect=1)
        self.assertIn("offset", r.stderr)
        root = ET.parse(out).getroot()
        banner = root.find(SVG + "g[@id='banner']")
        self.assertIsNotNone(banner)
        lines = [t.text for t in banner.iter(SVG + "text")]
        # The title counts the errors; the next line is the first problem,
        # as geo-render reports it on stderr.
        first = r.stderr.splitlines()[0][len("geo-render: %s: " % path):]
        self.assertRegex(lines[0], r"^This file has \d+ errors?")
        if lines[1].endswith("..."):  # cut to the banner's width
            self.assertTrue(first.startswith(lines[1][:-3]), (lines[1], first))
        else:
            self.assertEqual(lines[1], first)
        # The banner sits above the drawing, inside the view box.
        box = numbers(root.get("viewBox"))
        rect = banner.find(SVG + "rect")
        self.assertEqual((float(rect.get("x")), float(rect.get("y"))), (box[0], box[1]))
        # The whole file has no error: its banner names its one warning (a
        # dead element), as geo-inspect's findings do.
        whole = render(self.path).find(SVG + "g[@id='banner']")
        self.assertEqual([t.text for t in whole.iter(SVG + "text")][0], "This file has 1 warning.")

    def test_page_and_svg_banners_are_the_same(self):
        # One view draws both: the page's banner (in the packed scene's head)
        # has the SVG's lines, cut where the SVG cuts them.
        damaged = {"cut-late": self.good[:-10], "cut-two-thirds": self.good[:len(self.good) * 2 // 3]}
        cut = 0
        for name, data in damaged.items():
            with self.subTest(name):
                path = self.write(name + "-both.geo", data)
                svg, page = work(name + "-both.svg"), work(name + "-both.html")
                run(ARGS.render, path, "-o", svg, expect=1)
                run(ARGS.render, path, "-o", page, expect=1)
                banner = ET.parse(svg).getroot().find(SVG + "g[@id='banner']")
                lines = [t.text for t in banner.iter(SVG + "text")]
                with open(page, encoding="utf-8") as f:
                    packed = base64.b64decode(re.search(r'id="scene">([^<]*)<', f.read()).group(1))
                head = json.loads(packed[4:4 + struct.unpack("<I", packed[:4])[0]])
                self.assertEqual([text for _, text in head["banner"]["lines"]], lines)
                self.assertEqual(head["banner"]["problems"], int(banner.get("data-problems")))
                cut += sum(1 for t in lines if t.endswith("..."))
        self.assertGreater(cut, 0, "no line was cut: the fitting rule went untested")

    def test_extents_near_the_largest_double_still_give_a_finite_view(self):
        # A point at (8e307, 8e307) and a circle centred at (-8e307, -8e307):
        # the extent and its margins are still doubles, but the banner of a
        # cut file on top would take the view's height past the largest; the
        # view box must still be numbers.
        _, doc = inspect_json(self.path)
        data = bytearray(self.good)
        for code, sign in ((101, 1), (104, -1)):
            at = section(doc, code)["records"][0]["offset"] + 4
            data[at:at + 16] = struct.pack("<dd", sign * 8e307, sign * 8e307)
        path = self.write("huge.geo", bytes(data[:-10]))
        out = work("huge.svg")
        run(ARGS.render, path, "-o", out, expect=1)
        box = ET.parse(out).getroot().get("viewBox").split()
        self.assertTrue(all(math.isfinite(float(v)) for v in box), box)

    def test_every_truncation_gives_valid_json_and_svg(self):
        # Cut at every section boundary and inside each: reports, never a crash.
        _, doc = inspect_json(self.path)
        cuts = set()
        for s in doc["sections"]:
            cuts.update((s["offset"], s["offset"] + 7, s["offset"] + 16, s["offset"] + 21))
        for n in sorted(c for c in cuts if 0 < c < len(self.good)):
            path = self.write("cut-%d.geo" % n, self.good[:n])
            r = run(ARGS.inspect, path, "--json", expect=1)
            json.loads(r.stdout)
            out = work("cut-%d.svg" % n)
            run(ARGS.render, path, "-o", out, expect=1)
            ET.parse(out)


class Findings(unittest.TestCase):
    """Errors break the format; warnings (a dangling reference, a value that
    is not finite, an element never stamped) leave the exit status alone
    unless --strict. The writer's file has one warning of its own: SEG3 is
    dead (status 0)."""

    @classmethod
    def setUpClass(cls):
        cls.path = work("findings.geo")
        run(ARGS.writer, cls.path, expect=0)
        with open(cls.path, "rb") as f:
            cls.good = f.read()
        _, cls.doc = inspect_json(cls.path)

    def copy_with(self, name, patches):
        data = bytearray(self.good)
        for at, raw in patches:
            data[at:at + len(raw)] = raw
        path = work(name)
        with open(path, "wb") as f:
            f.write(bytes(data))
        return path

    def record_offset(self, code, index):
        return section(self.doc, code)["records"][index]["offset"]

    def test_a_dead_element_is_a_warning(self):
        # SEG3 is segment record 2; its attr_index is the record's first field.
        at = self.record_offset(103, 2)
        r = run(ARGS.inspect, self.path, expect=0)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[-2], "total: 13 sections, 283 records, %d bytes; valid, 1 warning" % len(self.good))
        self.assertRegex(lines[-1], r"^warning: offset %d: segments record 2: attribute record \d+ has status 0" % at)
        run(ARGS.inspect, self.path, "--strict", expect=1)
        self.assertEqual(self.doc["findings"], [{"severity": "warning", "offset": at, "message": lines[-1][len("warning: offset %d: " % at):]}])
        self.assertEqual((self.doc["schema_version"], self.doc["valid"], self.doc["errors"], self.doc["warnings"]),
                         (3, True, 0, 1))

    def test_dangling_reference_and_nan_are_warnings(self):
        # The dimension's record: length prefix (2), attr_index (4), kind and
        # is_extern (2), geom (32), x, y, h, arrows (20), nb_decimal (1),
        # extents (24): its member list at 85, the first entry's index at 89.
        # Segment record 0: attr_index (4), then start_point.x.
        dim = self.record_offset(109, 0)
        seg = self.record_offset(103, 0)
        path = self.copy_with("dangling.geo", [(dim + 89, (99).to_bytes(4, "little")),
                                               (seg + 4, bytes.fromhex("000000000000f87f"))])
        r, doc = inspect_json(path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(doc["errors"], 0)
        got = {(f["offset"], f["message"]) for f in doc["findings"]}
        self.assertIn((dim + 87, "dimensions record 0 member 0 refers to segments record 99, but the "
                                 "segments section holds 3 records"), got)
        self.assertIn((seg + 4, "segments record 0: start_point.x is NaN"), got)
        self.assertEqual({f["severity"] for f in doc["findings"]}, {"warning"})
        run(ARGS.inspect, path, "--strict", expect=1)
        # The renderer leaves the segment with the NaN out, and still exits 0.
        root = render(path)
        self.assertNotIn("SEG1", [e.get("data-name") for e in shapes(root)])

    def test_json_lists_records_only_when_asked(self):
        r = run(ARGS.inspect, self.path, "--json", expect=0)
        doc = json.loads(r.stdout)
        self.assertTrue(all("records" not in s for s in doc["sections"]))
        self.assertEqual([s["code"] for s in doc["sections"]], [s["code"] for s in self.doc["sections"]])
        self.assertEqual(doc["findings"], self.doc["findings"])
        self.assertTrue(all("records" in s for s in self.doc["sections"]))


def run_measured(argv, stdout=subprocess.DEVNULL, limit=None):
    """Runs argv; returns its exit status, its peak resident memory in bytes
    and its stderr. limit caps its address space (bytes)."""
    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    p = subprocess.Popen([str(a) for a in argv], stdout=stdout, stderr=subprocess.PIPE, cwd=ARGS.work,
                         preexec_fn=cap if limit else None)
    err = p.stderr.read().decode("utf-8", "replace")
    p.stderr.close()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, usage.ru_maxrss * 1024, err


@unittest.skipIf(ARGS_SANITIZED, "sanitizers reserve memory of their own")
class LargeFile(unittest.TestCase):
    """300000 segments (35 MB): the tools read it in chunks. A child starts
    with its parent's peak memory counted, so each figure is taken above
    that of the same program exiting at once."""
    SEGMENTS = 300000

    @classmethod
    def setUpClass(cls):
        cls.path = work("large.geo")
        run(ARGS.writer, cls.path, "--segments", cls.SEGMENTS, expect=0)
        cls.size = os.path.getsize(cls.path)
        _, cls.floor, _ = run_measured([ARGS.inspect])

    def growth(self, argv, stdout=subprocess.DEVNULL):
        code, peak, err = run_measured(argv, stdout)
        self.assertEqual(code, 0, err)
        return max(0, peak - self.floor)

    def test_inspector_memory_is_a_fraction_of_the_file(self):
        with open(work("large.txt"), "w") as out:
            self.assertLess(self.growth([ARGS.inspect, self.path], out), self.size / 4)
        with open(work("large.txt")) as f:
            last = f.read().splitlines()[-1]
        self.assertEqual(last, "total: 6 sections, %d records, %d bytes; valid"
                         % (2 * self.SEGMENTS + 260, self.size))
        self.assertLess(self.growth([ARGS.inspect, self.path, "--records"]), self.size / 4)
        self.assertLess(self.growth([ARGS.inspect, self.path, "--json", "--records"]), self.size / 4)

    def test_renderer_memory_grows_with_the_drawing_not_the_file(self):
        out = work("large.svg")
        self.assertLess(self.growth([ARGS.render, self.path, "-o", out]), self.size)
        drawn = 0
        for _, e in ET.iterparse(out):
            if e.get("class") == "segment":
                drawn += 1
            e.clear()
        self.assertEqual(drawn, self.SEGMENTS)
        os.remove(out)

    def test_out_of_memory_ends_with_a_message(self):
        # Room for the check, not for the drawing of 300000 elements.
        limit = 16 << 20
        code, _, err = run_measured([ARGS.inspect, self.path], limit=limit)
        self.assertEqual(code, 0, err)
        code, _, err = run_measured([ARGS.render, self.path, "-o", work("oom.svg")], limit=limit)
        self.assertEqual(code, 2)
        self.assertEqual(err, "geo-render: out of memory drawing %s\n" % self.path)


class Errors(unittest.TestCase):
    def test_a_file_that_cannot_be_read_exits_2(self):
        for argv in ([ARGS.inspect, ARGS.work], [ARGS.render, ARGS.work, "-o", work("dir.svg")]):
            r = run(*argv, expect=2)
            self.assertRegex(r.stderr, r"^geo-\w+: %s: Is a directory\n$" % re.escape(ARGS.work))


class Usage(unittest.TestCase):
    def test_usage_and_io_errors_exit_2(self):
        for argv in ([ARGS.inspect], [ARGS.inspect, "a", "b"], [ARGS.inspect, "x.geo", "--bogus"],
                     [ARGS.inspect, work("no-such-file.geo")], [ARGS.render, "x.geo"],
                     [ARGS.render, work("no-such-file.geo"), "-o", work("x.svg")],
                     [ARGS.render, "x.geo", "-o", "y.svg", "--layer", "256"],
                     [ARGS.demo, "a.geo", "b.geo"]):
            r = run(*argv, expect=2)
            self.assertTrue(r.stderr.strip(), argv)

    def test_demo_reports_a_library_it_cannot_load(self):
        r = run(ARGS.demo, "--library", work("no-such-library"), work("d.geo"), expect=2)
        # The loader's own reason follows the path.
        self.assertRegex(r.stderr, r"^geo-demo: cannot load %s: .*No such file"
                         % re.escape(work("no-such-library")))

    def test_demo_writes_where_asked(self):
        r = run(ARGS.demo, work("elsewhere.geo"), expect=0)
        self.assertIn("elsewhere.geo", r.stdout)
        run(ARGS.inspect, work("elsewhere.geo"), expect=0)


class Formats(unittest.TestCase):
    """geo-render's format follows the output's extension; -f forces one; a
    name with no known extension is refused (nothing written), while the
    standard output and a pipe, whose names say nothing, get SVG."""

    @classmethod
    def setUpClass(cls):
        cls.geo = work("formats.geo")
        run(ARGS.demo, cls.geo, expect=0)

    def test_the_format_follows_the_name_or_f(self):
        svg, html = b"<?xml", b"<!DOCTYPE html>"
        for name, extra, starts in (("a.svg", [], svg), ("b.HTML", [], html), ("c.txt", ["-f", "svg"], svg),
                                    ("d", ["-f", "html"], html), ("e.svg", ["--html"], html)):
            with self.subTest(name=name, extra=extra):
                run(ARGS.render, self.geo, "-o", work(name), *extra, expect=0)
                with open(work(name), "rb") as f:
                    self.assertTrue(f.read().lstrip().startswith(starts))
        self.assertTrue(run(ARGS.render, self.geo, expect=0).stdout.startswith(svg.decode()))
        for name, extra in (("f.txt", []), ("no-extension", []), ("g.svg", ["-f", "gif"]),
                            ("h.svg", ["-f", "svg", "--html"])):
            with self.subTest(name=name, extra=extra):
                r = run(ARGS.render, self.geo, "-o", work(name), *extra, expect=2)
                self.assertTrue(r.stderr.startswith("geo-render: "), r.stderr)
                self.assertFalse(os.path.exists(work(name)))

    def test_a_dxf_drawing_is_not_drawn(self):
        """A DXF drawing, told by its content whatever its name, is refused
        with a word on converting it first: nothing written, status 2."""
        line = ("  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0.0\n 20\n0.0\n 11\n5.0\n 21\n0.0\n"
                "  0\nENDSEC\n  0\nEOF\n").encode()
        # a binary DXF: its 22-byte sentinel, then group code 0 (2 bytes) and "SECTION"
        binary = b"AutoCAD Binary DXF\r\n\x1a\x00" + b"\x00\x00SECTION\x00"
        for name, data in (("line.dxf", line), ("line-dxf.geo", line), ("crlf.dxf", line.replace(b"\n", b"\r\n")),
                           ("binary.dxf", binary)):
            with self.subTest(name=name):
                path = work(name)
                with open(path, "wb") as f:
                    f.write(data)
                r = run(ARGS.render, path, "-o", work(name + ".svg"), expect=2)
                self.assertEqual(r.stderr, "geo-render: %s is a DXF drawing, not a geometry file: convert it first "
                                 "(geo-convert %s -o FILE.geo), then draw FILE.geo\n" % (path, path))
                self.assertFalse(os.path.exists(work(name + ".svg")))
        r = subprocess.run([ARGS.render, "-"], input=line, capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertIn(b"geo-render: - is a DXF drawing", r.stderr)

    @unittest.skipUnless(hasattr(os, "mkfifo"), "needs a FIFO")
    def test_a_pipe_without_an_extension_gets_svg(self):
        fifo = work("pipe")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        run(ARGS.render, self.geo, "-o", fifo, expect=0)
        out, _ = reader.communicate(timeout=60)
        self.assertTrue(out.startswith(b"<?xml"), out[:80])


def header_version():
    """MAJOR.MINOR.PATCH as include/geoexport.h defines them."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "geoexport.h")
    with open(path) as f:
        text = f.read()
    return ".".join(re.search(r"#define GEOEXPORT_VERSION_%s (\d+)\n" % part, text).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH"))


class Tool(collections.namedtuple("Tool", "name exe reads writes")):
    """reads(IN) and writes(IN, OUT): the argv after the program that reads
    the file IN, or that writes OUT (from IN when it needs one); None when
    the tool does not."""


def tools():
    found = [Tool("geo-inspect", ARGS.inspect, lambda i: [i], lambda i, o: None),
             Tool("geo-render", ARGS.render, lambda i: [i, "-o", work("cl.svg")], lambda i, o: [i, "-o", o]),
             Tool("geo-demo", ARGS.demo, None, lambda i, o: [o])]
    if ARGS.copy:
        found.append(Tool("geo-copy", ARGS.copy, lambda i: [i, work("cl-copy.geo")], lambda i, o: [i, o]))
    if ARGS.sample:
        found.append(Tool("geo-sample", ARGS.sample, None, lambda i, o: [o]))
    if ARGS.diff:  # reads both its operands
        found.append(Tool("geo-diff", ARGS.diff, lambda i: [i, i], lambda i, o: None))
    if ARGS.convert:
        found.append(Tool("geo-convert", ARGS.convert, lambda i: [i, "-o", work("cl.dxf")],
                          lambda i, o: [i, "-o", o]))
    return found


def as_nobody():
    """For a child that must not read what only its owner may: root reads
    everything, so a child of root runs as nobody."""
    if os.getuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


class CommandLine(unittest.TestCase):
    """The cases every tool answers alike, tool by tool."""

    @classmethod
    def setUpClass(cls):
        cls.geo = work("cl.geo")
        run(ARGS.demo, cls.geo, expect=0)
        cls.fifo = work("cl.fifo")
        os.mkfifo(cls.fifo)
        cls.locked = work("cl-locked.geo")
        shutil.copy(cls.geo, cls.locked)
        os.chmod(cls.locked, 0)
        cls.folder = work("cl-folder")
        os.makedirs(cls.folder)

    def test_help_goes_to_stdout_with_status_0(self):
        for t in tools():
            for flag in ("--help", "-h"):
                with self.subTest(tool=t.name, flag=flag):
                    r = run(t.exe, flag, expect=0)
                    self.assertTrue(r.stdout.startswith("usage: %s " % t.name), r.stdout)
                    self.assertIn("--version", r.stdout)
                    self.assertEqual(r.stderr, "")

    def test_version_is_the_headers(self):
        for t in tools():
            with self.subTest(tool=t.name):
                r = run(t.exe, "--version", expect=0)
                self.assertEqual((r.stdout, r.stderr), ("%s (geoexport) %s\n" % (t.name, header_version()), ""))

    def test_unknown_options_give_the_usage_on_stderr_and_status_2(self):
        for t in tools():
            for option, named in (("--bogus", "--bogus"), ("--bogus=3", "--bogus"), ("-Q", "-Q")):
                with self.subTest(tool=t.name, option=option):
                    r = run(t.exe, option, expect=2)
                    self.assertEqual(r.stdout, "")
                    lines = r.stderr.splitlines()
                    self.assertEqual(lines[0], "%s: unknown option %s" % (t.name, named))
                    self.assertTrue(lines[1].startswith("usage: %s " % t.name), r.stderr)

    def test_inputs_it_cannot_use_are_named_with_the_reason(self):
        cases = (  # path, the reason after it, run as nobody
            (work("no-such.geo"), "No such file or directory", None),
            (self.folder, "Is a directory", None),
            ("/dev/null", "not a regular file (a device, a pipe or a socket)", None),
            (self.fifo, "not a regular file (a device, a pipe or a socket)", None),
            (self.locked, "Permission denied", as_nobody),
        )
        for t in (t for t in tools() if t.reads):
            for path, reason, pre in cases:
                with self.subTest(tool=t.name, path=path):
                    r = subprocess.run([t.exe] + t.reads(path), capture_output=True, text=True, cwd="/",
                                       timeout=60, preexec_fn=pre)
                    self.assertEqual((r.returncode, r.stderr), (2, "%s: %s: %s\n" % (t.name, path, reason)))
                    self.assertEqual(r.stdout, "")

    def test_dash_reads_stdin_and_writes_stdout(self):
        with open(self.geo, "rb") as f:
            geo = f.read()

        def piped(argv, data=b""):
            r = subprocess.run([str(a) for a in argv], input=data, capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout

        by_name = run(ARGS.inspect, self.geo, "--records", expect=0).stdout
        self.assertEqual(piped([ARGS.inspect, "--records", "-"], geo).decode(),
                         by_name.replace(self.geo + ":", "-:", 1))
        run(ARGS.render, self.geo, "-o", work("cl-named.svg"), expect=0)
        with open(work("cl-named.svg"), "rb") as f:
            svg = f.read()
        self.assertEqual(piped([ARGS.render, "-", "-o", "-"], geo), svg)
        self.assertEqual(piped([ARGS.render, self.geo]), svg)  # stdout without -o
        # The demo's file on stdout: the same bytes as in a file but for the
        # time stamp (4 bytes at offset 30) and the program date the demo
        # sets to the time too (after "geo-demo" and "1.0": 4 bytes at 47).
        def masked(b):
            return b[:30] + b[34:47] + b[51:]
        out = piped([ARGS.demo, "-"])
        self.assertEqual(masked(out), masked(geo))
        if ARGS.copy:
            # Each save stamps its own time: the two copies agree but for
            # those 4 bytes at offset 30.
            run(ARGS.copy, self.geo, work("cl-copied.geo"), expect=0)
            with open(work("cl-copied.geo"), "rb") as f:
                copied = f.read()
            piped_copy = piped([ARGS.copy, "-", "-"], geo)
            self.assertEqual(len(piped_copy), len(copied))
            self.assertEqual(piped_copy[:30] + piped_copy[34:], copied[:30] + copied[34:])
        if ARGS.sample:
            run(ARGS.sample, work("cl-sample.geo"), expect=0)
            with open(work("cl-sample.geo"), "rb") as f:
                named = f.read()
            out = piped([ARGS.sample, "-"])
            self.assertEqual(out[:30] + out[34:], named[:30] + named[34:])

    def test_options_never_become_files(self):
        """--help, --version, an unknown option and too many operands write
        nothing where the tool runs (a tool that took them for its output
        would leave a file named after them)."""
        for t in (t for t in tools() if t.writes):
            for argv, status in ((["--help"], 0), (["--version"], 0), (["-x"], 2), (["--bogus"], 2),
                                 (["a.geo", "b.geo", "c.geo"], 2)):
                with self.subTest(tool=t.name, argv=argv):
                    folder = work("empty-%s-%s" % (t.name, argv[0].strip("-")))
                    os.makedirs(folder)
                    r = subprocess.run([t.exe] + argv, capture_output=True, text=True, cwd=folder, timeout=60)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertEqual(os.listdir(folder), [])

    def test_outputs_it_cannot_write_end_with_status_2(self):
        for t in tools():
            with self.subTest(tool=t.name, out="folder"):
                argv = t.writes(self.geo, self.folder)
                if argv is not None:
                    r = run(t.exe, *argv, expect=2)
                    self.assertRegex(r.stderr, r"^%s: cannot create %s: Is a directory\n" % (
                        t.name, re.escape(self.folder)))


def main():
    global ARGS
    ARGS = tool_test.start(("inspect", "render", "demo", "writer", "work"),
                           ("copy", "convert", "sample", "diff"),  # tools that may not be built
                           lambda p: p.add_argument("--sanitized", action="store_true"))
    tool_test.main()


if __name__ == "__main__":
    main()
