#!/usr/bin/python3
"""geo-convert's DXF read back by an independent reader, ezdxf: the demo
part and the sample writer's file, each converted, audited, and compared
entity by entity with the geometry file as geo-inspect --json lists it
(kinds and counts, layers and colours, coordinates to 1e-9, texts, the
spline's curve, dimensions as drawn, groups); the demo drawn by ezdxf's
drawing add-on covers the extents that the drawing's elements span; and
every dimension drawn again by a second reader, LibreCAD (under xvfb-run),
from its definition points, where the SVG draws it.

Run with the system's /usr/bin/python3, which sees Debian's python3-ezdxf.

A third file, written here through the library's exports, places arcs,
circles and a text by a model that stretches X (they become ellipses) and
by one that mirrors, and holds an annotation (a LEADER) and a comment (left
out).

  dxf_test.py --convert EXE --inspect EXE --render EXE --demo EXE --writer EXE --library SO --work DIR
"""
import collections
import ctypes
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import ezdxf

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import kinds  # noqa: E402
import tool_test  # noqa: E402

ARGS = None
TOL = 1e-9

# The palette's colour indices (modulo 16) in ACI, as docs/dxf.md gives them.
ACI = [7, 1, 3, 5, 42, 6, 134, 251, 8, 11, 93, 171, 52, 211, 133, 253]
# The entity each drawn class becomes (docs/dxf.md).
ENTITIES = {"point": "POINT", "segment": "LINE", "circle": "CIRCLE", "arc": "ARC", "spline": "SPLINE",
            "text": "TEXT", "dimension": "DIMENSION"}
# The table of records' kinds; section codes of the elements converted, and
# what each becomes (None: a class ENTITIES lacks, which a test names).
TABLE = kinds.table()
KINDS = {code: ENTITIES.get(cls) for code, cls in TABLE.drawn.items()}


def run(*argv, expect=None):
    return tool_test.run(ARGS.work, *argv, expect=expect)


def work(name):
    return os.path.join(ARGS.work, name)


# ---- The geometry file, read through geo-inspect --json -----------------------

def mat_mult(a, b):
    return [sum(a[i * 4 + k] * b[k * 4 + j] for k in range(4)) for i in range(4) for j in range(4)]


def apply(m, p, w=1.0):
    return tuple(m[i * 4] * p[0] + m[i * 4 + 1] * p[1] + m[i * 4 + 2] * p[2] + m[i * 4 + 3] * w
                 for i in range(3))


def xyz(d):
    return (d["x"], d["y"], d["z"])


IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


class Geo:
    """The records of a geometry file, with each element's attributes and
    the absolute placement of its model."""

    def __init__(self, path):
        r = run(ARGS.inspect, "--json", "--records", path)
        self.doc = json.loads(r.stdout)
        self.sections = {s["code"]: s for s in self.doc["sections"]}
        self.attrs = [rec["fields"] for rec in self.records(10)]
        self.models = []
        for rec in self.records(107):
            f = rec["fields"]
            local = [v for row in f["mat_local"] for v in row]
            parent = self.attrs[f["attr_index"]]["model"]
            self.models.append(mat_mult(self.models[parent], local)
                               if 0 <= parent < len(self.models) else local)
        self.poles = [(p["fields"]["x"], p["fields"]["y"], p["fields"]["z"]) for p in self.records(132)]

    def records(self, code):
        s = self.sections.get(code)
        return s["records"] if s else []

    def attr(self, f):
        return self.attrs[f["attr_index"]]

    def model(self, f):
        m = self.attr(f)["model"]
        return self.models[m] if 0 <= m < len(self.models) else IDENTITY

    def elements(self, code):
        """(fields, attribute) of each element that is not dead."""
        for rec in self.records(code):
            a = self.attr(rec["fields"])
            if a["status"] != 0:
                yield rec["fields"], a


def similar(m, u, v):
    """Whether the model keeps the plane axes u, v square and of one length."""
    mu, mv = apply(m, u, 0), apply(m, v, 0)
    lu, lv = math.hypot(*mu), math.hypot(*mv)
    return abs(lu - lv) <= 1e-9 * max(lu, lv) and abs(sum(a * b for a, b in zip(mu, mv))) <= 1e-9 * lu * lv


def expected_kind(code, f, m=IDENTITY):
    cls = TABLE.drawn[code]
    if cls == "circle":
        return "CIRCLE" if similar(m, (1, 0, 0), (0, 1, 0)) or abs(f["normal"]["z"]) != 1 else "ELLIPSE"
    if cls == "arc":
        o = [v for row in f["orientation"] for v in row]
        if not similar(m, (o[0], o[3], o[6]), (o[1], o[4], o[7])):
            return "ELLIPSE"
        d = f["end_angle"] - f["start_angle"]
        return "CIRCLE" if abs(abs(d) - 2 * math.pi) <= 1e-4 else "ARC"
    if cls == "dimension":
        return {5: "LEADER"}.get(f["kind"], "DIMENSION" if 0 <= f["kind"] <= 4 else None)
    if cls == "spline" and f["nb_pts"] < 4:
        return None
    return KINDS[code]


# ---- Checks ------------------------------------------------------------------

SVG = "{http://www.w3.org/2000/svg}"


def numbers(s):
    import re
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d*)?(?:e[-+]?\d+)?", s)]


def render(path):
    out = path[:-4] + ".agree.svg"
    run(ARGS.render, path, "-o", out, expect=0)
    return ET.parse(out).getroot()


def grey(path):
    """A PNG as grey levels, on white where it is transparent."""
    from PIL import Image
    img = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, img).convert("L")


def differing(a, b):
    """The share of the pixels of either picture that differ by more than 64
    grey levels from every pixel within one of the same place in the other
    (an edge a pixel away is no difference); 1 when the sizes differ."""
    import numpy
    if a.size != b.size:
        return 1.0
    a, b = numpy.asarray(a, dtype=int), numpy.asarray(b, dtype=int)

    def near(img, pick):
        p = numpy.pad(img, 1, mode="edge")
        h, w = img.shape
        return pick([p[y:y + h, x:x + w] for y in range(3) for x in range(3)], axis=0)

    def off(x, y):
        return (x < near(y, numpy.min) - 64) | (x > near(y, numpy.max) + 64)

    return float((off(a, b) | off(b, a)).mean())


def name_of(e):
    """The element's name, from the entity's extended data."""
    if not e.has_xdata("GEOEXPORT"):
        return None
    return e.get_xdata("GEOEXPORT")[0].value


def close(test, got, want, what, tol=TOL):
    got, want = tuple(got), tuple(want)
    test.assertEqual(len(got), len(want), what)
    for g, w in zip(got, want):
        test.assertLessEqual(abs(g - w), tol, "%s: %s, expected %s" % (what, got, want))


def xy(v):
    return (v[0], v[1])


def normal(m, n):
    """A plane's normal n as the model m turns it: the inverse transpose,
    which is, for columns a, b, c of m, n.x (b x c) + n.y (c x a) +
    n.z (a x b) over the determinant."""
    a, b, c = ((m[0], m[4], m[8]), (m[1], m[5], m[9]), (m[2], m[6], m[10]))
    det = sum(x * y for x, y in zip(a, cross(b, c)))
    cols = (cross(b, c), cross(c, a), cross(a, b))
    return unit(tuple(sum(n[j] * cols[j][i] for j in range(3)) / det for i in range(3)))


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def ocs_point(e, angle_deg, radius):
    """The world point of an ARC or CIRCLE at an angle of its own plane."""
    c = e.dxf.center
    a = math.radians(angle_deg)
    return e.ocs().to_wcs((c[0] + radius * math.cos(a), c[1] + radius * math.sin(a), c[2]))


class Converted:
    """The checks of one file converted and read back; each test case
    names its file."""
    path = None

    @classmethod
    def setUpClass(cls):
        cls.geo = Geo(cls.path)
        cls.dxf_path = cls.path[:-4] + ".dxf"
        cls.convert = run(ARGS.convert, cls.path, "-o", cls.dxf_path, expect=0)
        cls.dxf = ezdxf.readfile(cls.dxf_path)
        cls.msp = cls.dxf.modelspace()
        cls.by_name = {}
        for e in cls.msp:
            cls.by_name.setdefault(name_of(e), []).append(e)

    def entity(self, a):
        found = self.by_name.get(a["name"], [])
        self.assertEqual(len(found), 1, "entities named %r" % a["name"])
        return found[0]

    def test_audit_finds_nothing(self):
        self.assertEqual(self.dxf.dxfversion, "AC1015")
        auditor = self.dxf.audit()
        self.assertEqual([str(x) for x in auditor.errors], [])
        self.assertEqual([str(x) for x in auditor.fixes], [])

    def test_entity_counts_and_layers_match_the_file(self):
        want = collections.Counter()
        layers = {"0", "Defpoints"}
        for code in KINDS:
            for f, a in self.geo.elements(code):
                kind = expected_kind(code, f, self.geo.model(f))
                if kind:
                    want[kind] += 1
                    if a["layers"]:
                        layers.add("L%d" % a["layers"][0])
        got = collections.Counter(e.dxftype() for e in self.msp)
        self.assertEqual(got, want)
        self.assertEqual({layer.dxf.name for layer in self.dxf.layers}, layers)

    def test_each_element_keeps_its_name_layer_colour_and_visibility(self):
        for code in KINDS:
            for f, a in self.geo.elements(code):
                if not expected_kind(code, f):
                    continue
                e = self.entity(a)
                layer = "L%d" % a["layers"][0] if a["layers"] else "0"
                self.assertEqual(e.dxf.layer, layer, a["name"])
                colour = e.dxf.color if e.dxf.color != 256 else self.dxf.layers.get(layer).dxf.color
                self.assertEqual(colour, ACI[a["colour"] % 16], a["name"])
                self.assertEqual(e.dxf.invisible, 1 if a["status"] == 2 else 0, a["name"])
                if len(a["layers"]) > 1:
                    xd = [t.value for t in e.get_xdata("GEOEXPORT")]
                    self.assertIn("layers " + " ".join(map(str, a["layers"])), xd)
        # Nothing dead reaches the drawing.
        dead = {a["name"] for a in self.geo.attrs if a["status"] == 0 and a["name"]}
        self.assertFalse(dead & set(self.by_name), "dead elements written")

    def test_coordinates_match_to_1e_9(self):
        for f, a in self.geo.elements(101):
            close(self, self.entity(a).dxf.location, apply(self.geo.model(f), (f["x"], f["y"], f["z"])), a["name"])
        for f, a in self.geo.elements(103):
            m, e = self.geo.model(f), self.entity(a)
            close(self, e.dxf.start, apply(m, xyz(f["start_point"])), a["name"])
            close(self, e.dxf.end, apply(m, xyz(f["end_point"])), a["name"])
        for f, a in self.geo.elements(104):
            m, e = self.geo.model(f), self.entity(a)
            if e.dxftype() == "ELLIPSE":
                self.check_ellipse(e, f, a)
                continue
            close(self, e.ocs().to_wcs(e.dxf.center), apply(m, xyz(f["centre"])), a["name"])
            self.assertAlmostEqual(e.dxf.radius, f["radius"], delta=TOL)
            close(self, e.dxf.extrusion, normal(m, xyz(f["normal"])), a["name"])
        for f, a in self.geo.elements(105):
            self.check_arc(f, a)

    def check_arc(self, f, a):
        """The DXF arc runs counter-clockwise about its extrusion from its
        start to its end angle; the file's arc runs from start_angle to
        end_angle, clockwise for a negative radius."""
        m, e = self.geo.model(f), self.entity(a)
        o = [v for row in f["orientation"] for v in row]
        r = abs(f["radius"])

        def point(t):
            local = (o[0] * r * math.cos(t) + o[1] * r * math.sin(t),
                     o[3] * r * math.cos(t) + o[4] * r * math.sin(t),
                     o[6] * r * math.cos(t) + o[7] * r * math.sin(t))
            c = xyz(f["centre"])
            return apply(m, (c[0] + local[0], c[1] + local[1], c[2] + local[2]))

        start, end = f["start_angle"], f["end_angle"]
        sweep = (end - start) % (2 * math.pi) if f["radius"] > 0 else -((start - end) % (2 * math.pi))
        first, last = (start, start + sweep) if sweep > 0 else (start + sweep, start)
        if e.dxftype() == "ELLIPSE":
            # Its parameter runs with the arc's angle, from a shift of it.
            ct = e.construction_tool()
            span = (ct.end_param - ct.start_param) % (2 * math.pi)
            got = list(ct.vertices([ct.start_param, ct.start_param + span / 2, ct.start_param + span]))
            for g, t, what in zip(got, (first, start + sweep / 2, last), ("start", "middle", "end")):
                close(self, g, point(t), "%s %s" % (a["name"], what), 1e-7)
            return

        close(self, e.ocs().to_wcs(e.dxf.center), apply(m, xyz(f["centre"])), a["name"])
        self.assertAlmostEqual(e.dxf.radius, r, delta=TOL)
        if e.dxftype() == "CIRCLE":
            return
        close(self, ocs_point(e, e.dxf.start_angle, r), point(first), a["name"] + " start", 1e-9 * 100)
        close(self, ocs_point(e, e.dxf.end_angle, r), point(last), a["name"] + " end", 1e-9 * 100)
        span = (e.dxf.end_angle - e.dxf.start_angle) % 360
        close(self, ocs_point(e, e.dxf.start_angle + span / 2, r), point(start + sweep / 2),
              a["name"] + " middle", 1e-9 * 100)

    def check_ellipse(self, e, f, a):
        """A circle a model stretches: every point of the circle lies on
        the ellipse, which is whole."""
        m, ct = self.geo.model(f), e.construction_tool()
        self.assertEqual(((ct.end_param - ct.start_param) % (2 * math.pi)), 0, a["name"])
        c, n, r = xyz(f["centre"]), unit(xyz(f["normal"])), f["radius"]
        u = unit(cross((0, 0, 1) if abs(n[2]) < 0.9 else (1, 0, 0), n))
        v = cross(n, u)
        pts = [apply(m, tuple(c[i] + r * (math.cos(t) * u[i] + math.sin(t) * v[i]) for i in range(3)))
               for t in (k * math.pi / 4 for k in range(8))]
        back = list(ct.vertices(ct.params_from_vertices(pts)))
        for p, q in zip(pts, back):
            close(self, q, p, a["name"], 1e-7)

    def test_texts_keep_string_height_and_direction(self):
        for f, a in self.geo.elements(108):
            m, e = self.geo.model(f), self.entity(a)
            # The file's bytes (geo-inspect shows them as Latin-1) read as
            # Windows-1252, as ezdxf shows the TEXT.
            want = f["text"].encode("latin-1").decode("cp1252", errors="replace").replace("\ufffd", "?")
            self.assertEqual(ezdxf.tools.text.plain_text(ezdxf.decode_dxf_unicode(e.dxf.text)), want)
            up = apply(m, xyz(f["y_axis"]), 0)
            self.assertAlmostEqual(e.dxf.height, f["height"] * math.hypot(*up) / math.hypot(*xyz(f["y_axis"])),
                                   delta=TOL)
            close(self, e.ocs().to_wcs(e.dxf.insert), apply(m, (f["x"], f["y"], f["z"])), a["name"])
            rot = math.radians(e.dxf.rotation)
            direction = e.ocs().to_wcs((math.cos(rot), math.sin(rot), 0))
            close(self, direction, unit(apply(m, xyz(f["x_axis"]), 0)), a["name"])

    def test_splines_trace_the_uniform_b_spline_of_their_poles(self):
        for f, a in self.geo.elements(130):
            if f["nb_pts"] < 4:
                continue
            m, e = self.geo.model(f), self.entity(a)
            self.assertEqual(e.dxf.degree, 3)
            poles = [apply(m, p) for p in self.geo.poles[f["first_pole"]:f["first_pole"] + f["nb_pts"]]]
            curve = e.construction_tool()
            for s in range(len(poles) - 3):
                for t in (0.0, 0.3, 0.5, 1.0):
                    b = ((1 - 3 * t + 3 * t * t - t ** 3) / 6, (4 - 6 * t * t + 3 * t ** 3) / 6,
                         (1 + 3 * t + 3 * t * t - 3 * t ** 3) / 6, t ** 3 / 6)
                    want = [sum(b[j] * poles[s + j][i] for j in range(4)) for i in range(3)]
                    close(self, curve.point(s + t), want, "%s segment %d at %g" % (a["name"], s, t))

    def test_dimensions_carry_their_points_value_and_block(self):
        for f, a in self.geo.elements(109):
            if expected_kind(109, f) != "DIMENSION":
                continue
            e, m = self.entity(a), self.geo.model(f)
            g = f["geom"]
            decimals = max(0, min(6, f["nb_decimal"]))
            if f["kind"] in (0, 1, 2):
                p1, p2 = (g[2], g[3], 0), (g[6], g[7], 0)
                # What is drawn is measured: the points through the model.
                w1, w2 = apply(m, p1), apply(m, p2)
                if f["kind"] == 2:
                    value = math.dist(w1, w2)
                else:
                    u = apply(m, (1, 0, 0) if f["kind"] == 0 else (0, 1, 0), 0)
                    value = abs(sum((b - a) * c for a, b, c in zip(w1, w2, u))) / math.hypot(*u)
                close(self, e.dxf.defpoint2, apply(m, p1), a["name"])
                close(self, e.dxf.defpoint3, apply(m, p2), a["name"])
                label = "%.*f" % (decimals, value)
            elif f["kind"] == 4:
                # A whole circle by its diameter, an arc by its radius.
                whole = abs(g[4] - g[3]) >= 2 * math.pi - 1e-6
                # Measured as drawn: along the line from the centre to the text.
                dx, dy = f["x"] - g[0], f["y"] - g[1]
                scale = math.hypot(*apply(m, (dx, dy, 0), 0)) / math.hypot(dx, dy)
                value = (2 if whole else 1) * abs(g[2]) * scale
                label = ("\u00d8" if whole else "R") + "%.*f" % (decimals, value)
                self.assertAlmostEqual(e.get_measurement(), value, places=6)
            else:
                label = None  # the angle: see the demo's own test
            if label:
                self.assertEqual(e.dxf.text, label)
            block = self.dxf.blocks.get(e.dxf.geometry)
            self.assertIsNotNone(block, e.dxf.geometry)
            texts = [t.dxf.text for t in block if t.dxftype() == "TEXT"]
            self.assertEqual(texts, [e.dxf.text])
            self.assertEqual(sum(1 for t in block if t.dxftype() == "SOLID"),
                             2 if f["kind"] != 4 or e.dxf.dimtype & 7 == 3 else 1)

    def test_groups_hold_their_members_entities(self):
        want = {}
        for code, kind in TABLE.composites.items():
            for rec in self.geo.records(code):
                f = rec["fields"]
                a = self.geo.attr(f)
                if a["status"] == 0:
                    continue
                if "member_code" in f:
                    members = [(f["member_code"], i) for i in f["members"]]
                else:
                    members = [(r["code"], r["index"]) for r in f["members"]]
                names = set()
                for c, i in members:
                    if c in KINDS and 0 <= i < len(self.geo.records(c)):
                        ma = self.geo.attr(self.geo.records(c)[i]["fields"])
                        if ma["status"] != 0:
                            names.add(ma["name"])
                if names:
                    want[a["name"]] = names
        got = {name: {name_of(e) for e in group} for name, group in self.dxf.groups}
        self.assertEqual(got, want)


class Kinds(unittest.TestCase):
    def test_every_drawn_class_becomes_an_entity(self):
        for code, cls in TABLE.drawn.items():
            self.assertIsNotNone(KINDS[code], "records.def draws section %d as %r, a class dxf_test.py's "
                                 "ENTITIES lacks" % (code, cls))
        self.assertEqual(set(TABLE.drawn.values()), set(ENTITIES))


class Demo(Converted, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = work("demo.geo")
        run(ARGS.demo, cls.path, expect=0)
        super().setUpClass()

    def test_summary_line(self):
        self.assertIn("32 entities on 7 layers, 4 dimension blocks, 5 groups; 1 hidden", self.convert.stderr)

    def test_layer_colours(self):
        # The demo's styles: outline 7, holes 3, slot 2, engraving 5,
        # tilted arc 6, notes 1, bracket 4.
        got = {layer.dxf.name: layer.dxf.color for layer in self.dxf.layers}
        self.assertEqual(got, {"0": 7, "Defpoints": 7, "L1": 251, "L2": 5, "L3": 3, "L4": 6, "L6": 134,
                               "L10": 1, "L20": 42})

    def test_tilted_arc_has_its_extrusion(self):
        arc = self.entity(next(a for a in self.geo.attrs if a["name"] == "ARC7"))
        c, s = math.cos(math.pi / 6), math.sin(math.pi / 6)
        close(self, arc.dxf.extrusion, (0, -s, c), "ARC7")

    def test_hidden_centre_line_is_invisible(self):
        self.assertEqual(self.entity(next(a for a in self.geo.attrs if a["name"] == "SEG7")).dxf.invisible, 1)

    def test_drawing_add_on_shows_the_same_extents(self):
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from ezdxf.addons.drawing import Frontend, RenderContext
        from ezdxf.addons.drawing.matplotlib import MatplotlibBackend

        fig = plt.figure(figsize=(12, 8))
        ax = fig.add_axes([0, 0, 1, 1])
        ctx = RenderContext(self.dxf)
        Frontend(ctx, MatplotlibBackend(ax)).draw_layout(self.msp, finalize=True)
        fig.savefig(work("demo.ezdxf.png"), dpi=100, facecolor="white")
        box = ax.dataLim
        plt.close(fig)
        # Ours: the extent geo-render drew, its view box less its margin of
        # 5% of the larger side.
        svg = work("demo.svg")
        run(ARGS.render, self.path, "-o", svg, expect=0)
        x0, y0, w, h = map(float, ET.parse(svg).getroot().get("viewBox").split())
        margin = max(w, h) / 22
        ours = (x0 + margin, -(y0 + h - margin), x0 + w - margin, -(y0 + margin))
        # Both count texts in: ezdxf by their glyphs, geo-render by boxes it
        # estimates from the height; the two differ by up to a part of the
        # tallest dimension text's height (3.5) on a side.
        tol = 0.6 * 3.5
        close(self, (box.x0, box.y0, box.x1, box.y1), ours, "ezdxf's extents against ours", tol)


class Writer(Converted, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = work("writer.geo")
        run(ARGS.writer, cls.path, expect=0)
        super().setUpClass()

    def test_escaped_text_and_dead_and_hidden(self):
        self.assertEqual([t.dxf.text for t in self.msp.query("TEXT")], ['Hi <&> "q"'])
        self.assertNotIn("SEG3", self.by_name)  # dead
        self.assertEqual(self.by_name["SEG2"][0].dxf.invisible, 1)
        self.assertIn("1 hidden (written invisible), 1 dead", self.convert.stderr)

    def test_clockwise_arc_covers_three_quarters(self):
        # Radius -3 from 0 to 90 degrees, clockwise: in DXF counter-clockwise
        # from 90 to 360.
        arc = self.by_name["ARC1"][0]
        self.assertEqual((arc.dxf.start_angle, arc.dxf.end_angle % 360), (90, 0))


class Transformed(Converted, unittest.TestCase):
    """Written here through the exports: model 1 doubles X and moves by
    (10, 0, 0); model 2 mirrors X and moves by (0, 20, 0)."""

    @classmethod
    def setUpClass(cls):
        if getattr(cls, "written", False):  # already, for the agreement's table
            return
        if ARGS.sanitized:
            # A sanitizer-built library cannot be loaded into this Python.
            raise unittest.SkipTest("the library is built with sanitizers")
        cls.path = work("transformed.geo")
        lib = ctypes.CDLL(ARGS.library)
        d, i32 = ctypes.c_double, ctypes.c_int32
        for name, res, argtypes in (
                ("DB_Create_Model_Tmp", i32, [ctypes.POINTER(d), i32]),
                ("DB_Create_Circle_3d_Tmp", i32, [d] * 7),
                ("DB_Create_Arc_3d_Tmp", i32, [d, d, d, d, ctypes.POINTER(d), d, d, ctypes.c_char]),
                ("DB_Create_Text_Tmp", i32, [ctypes.POINTER(d)] * 3 + [ctypes.c_char_p, d]),
                ("DB_Create_Dimension_Tmp", i32, [ctypes.c_char, ctypes.c_char, ctypes.c_uint16, ctypes.c_void_p]
                 + [d] * 13 + [ctypes.c_char]),
                ("DB_Build_Attrib", None, [ctypes.c_int16, i32]),
                ("DB_Set_Model", i32, [i32]), ("DB_Set_Pen", None, [ctypes.c_int, ctypes.c_int]),
                ("DB_Set_Layer", ctypes.c_void_p, [ctypes.c_uint32]), ("open_geo", ctypes.c_void_p, [ctypes.c_char_p]),
                ("Save_Geometry", i32, [i32, ctypes.c_char_p, ctypes.c_char_p, i32, i32])):
            getattr(lib, name).restype = res
            getattr(lib, name).argtypes = argtypes

        def arr(*v):
            return (d * len(v))(*v)

        lib.new_zarn_db(0)
        flat = arr(1, 0, 0, 0, 1, 0, 0, 0, 1)
        for colour, mat in ((2, (2, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)),
                            (3, (-1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1, 0, 0, 0, 0, 1))):
            lib.DB_Init_Default_Attrib()
            lib.DB_Set_Pen(colour, 1)
            lib.DB_Set_Layer(colour)
            lib.DB_Set_Model(0)
            model = lib.DB_Create_Model_Tmp(arr(*mat), 0)
            lib.DB_Build_Attrib(8, model)
            lib.DB_Set_Model(model)
            lib.DB_Build_Attrib(3, lib.DB_Create_Circle_3d_Tmp(1, 1, 0, 1, 0, 0, 1))
            lib.DB_Build_Attrib(4, lib.DB_Create_Arc_3d_Tmp(0, 0, 0, 2, flat, 0.25, 2.0, b"\0"))
            lib.DB_Build_Attrib(4, lib.DB_Create_Arc_3d_Tmp(0, 0, 0, -2, flat, 0.25, 2.0, b"\0"))
            lib.DB_Build_Attrib(13, lib.DB_Create_Text_Tmp(arr(1, 2, 0), arr(0, 1, 0), arr(-1, 0, 0), b"up", 2))
            Transformed.dimensions(lib, d)
        # A model turned 30 degrees about Z, with a dimension of each kind.
        c30, s30 = math.cos(math.pi / 6), math.sin(math.pi / 6)
        lib.DB_Init_Default_Attrib()
        lib.DB_Set_Model(0)
        model = lib.DB_Create_Model_Tmp(arr(c30, -s30, 0, 40, s30, c30, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0)
        lib.DB_Build_Attrib(8, model)
        lib.DB_Set_Model(model)
        Transformed.dimensions(lib, d)
        lib.DB_Set_Model(0)
        # Texts whose bytes read as Windows-1252: a percent run, a caret,
        # the euro sign and an accented letter.
        for k, t in enumerate((b"100%%", b"a^b 5%d", b"\x80 caf\xe9")):
            lib.DB_Build_Attrib(13, lib.DB_Create_Text_Tmp(arr(0, -10 - 5 * k, 0), arr(1, 0, 0), arr(0, 1, 0), t, 2))
        g = [0, 0, 3, 4, 0, 0, 0, 0]
        for kind in (5, 6):
            lib.DB_Build_Attrib(15, lib.DB_Create_Dimension_Tmp(bytes([kind]), b"\0", 0, None, *g, 8, 9, 2, 1.5,
                                                                0.5, b"\1"))
        lib.DB_Confirm_All_Tmp()
        assert lib.open_geo(cls.path.encode())
        assert lib.Save_Geometry(0, b"dxf_test", b"1.0", 0, 0) == 0
        lib.close_geo()
        lib.close_zarn_db()
        super().setUpClass()
        cls.written = True

    @staticmethod
    def dimensions(lib, d):
        """A horizontal, a vertical, an oblique, an angular, and a radius
        dimension on an arc and on a whole circle, in the current model."""
        arr = lambda *v: (d * len(v))(*v)
        for kind, g, t in ((0, (0, 0, 0, 0, 0, 0, 40, 10), (20, -8)),
                           (1, (0, 0, 0, 0, 0, 0, 40, 10), (50, 5)),
                           (2, (0, 0, 0, 0, 0, 0, 40, 30), (15, 25)),
                           (3, (0, 0, 30, 0, 0, 0, 0, 20), (12, 9)),
                           (3, (0, 0, 30, 0, 0, 0, 0, 20), (-12, 9)),
                           (4, (10, 10, 6, 0, 1.5, 0, 0, 0), (20, 20)),
                           (4, (10, 10, 6, 0, 2 * math.pi, 0, 0, 0), (0, 25))):
            lib.DB_Build_Attrib(15, lib.DB_Create_Dimension_Tmp(bytes([kind]), b"\0", 0, None, *g, *t, 2, 1.5,
                                                                0.5, b"\2"))

    def test_stretched_curves_are_ellipses_mirrored_ones_arcs(self):
        got = collections.Counter(e.dxftype() for e in self.msp)
        self.assertEqual(got, collections.Counter(ELLIPSE=3, CIRCLE=1, ARC=2, TEXT=5, LEADER=1, DIMENSION=21))
        mirrored = [e for e in self.msp.query("ARC")]
        self.assertEqual([tuple(e.dxf.extrusion) for e in mirrored], [(0, 0, -1)] * 2)

    def test_annotation_is_a_leader_and_comment_left_out(self):
        leader = self.msp.query("LEADER")[0]
        self.assertEqual([tuple(v) for v in leader.vertices], [(3, 4, 0), (8, 9, 0)])
        self.assertRegex(self.convert.stderr, r"left out DIM\d+: a comment dimension")


# ---- LibreCAD's drawing of each dimension -------------------------------------

def view_box(root):
    return tuple(map(float, root.get("viewBox").split()))


def text_box(t, grow):
    """The corners, in view coordinates, of a box about an SVG text: its
    width taken at 0.6 of the height a character, grown by grow on every
    side."""
    h = float(t.get("font-size"))
    x, y = float(t.get("x")), float(t.get("y"))
    w = 0.6 * h * len(t.text or "")
    left = {"middle": x - w / 2, "end": x - w}.get(t.get("text-anchor"), x)
    corners = [(left - grow, y + 0.3 * h + grow), (left + w + grow, y + 0.3 * h + grow),
               (left + w + grow, y - h - grow), (left - grow, y - h - grow)]
    tf = numbers(t.get("transform") or "")
    if (t.get("transform") or "").startswith("matrix("):
        a, b, c, d, e, f = tf
        return [(a * px + c * py + e, b * px + d * py + f) for px, py in corners]
    if tf:
        ang, cx, cy = math.radians(tf[0]), tf[1], tf[2]
        co, si = math.cos(ang), math.sin(ang)
        return [(cx + co * (px - cx) - si * (py - cy), cy + si * (px - cx) + co * (py - cy)) for px, py in corners]
    return corners


def polygon_mask(shape, polys):
    """The pixels whose centres lie in any of the convex polygons (pixel
    coordinates, either turn)."""
    import numpy
    h, w = shape
    yy, xx = numpy.mgrid[0:h, 0:w] + 0.5
    out = numpy.zeros(shape, dtype=bool)
    for poly in polys:
        inside_l = numpy.ones(shape, dtype=bool)
        inside_r = numpy.ones(shape, dtype=bool)
        for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
            side = (x1 - x0) * (yy - y0) - (y1 - y0) * (xx - x0)
            inside_l &= side >= 0
            inside_r &= side <= 0
        out |= inside_l | inside_r
    return out


def grow(mask, r):
    """The pixels within r (along either axis) of a pixel of the mask."""
    import numpy
    out = mask.copy()
    for axis in (0, 1):
        src = out.copy()
        for k in range(1, r + 1):
            out[(slice(k, None),) if axis == 0 else (slice(None), slice(k, None))] |= \
                src[(slice(None, -k),) if axis == 0 else (slice(None), slice(None, -k))]
            out[(slice(None, -k),) if axis == 0 else (slice(None), slice(None, -k))] |= \
                src[(slice(k, None),) if axis == 0 else (slice(None), slice(k, None))]
    return out


class LibreCadPages:
    """Each dimension of a drawing printed by LibreCAD alone, from its
    definition points, on a page whose transform is pinned, and drawn alike
    from our SVG: each dimension's own drawing (lines, arcs, arrowheads),
    its value left out, on the same pixels.

    LibreCAD draws a DIMENSION again from its points and sizes (it does not
    use the block), puts the value on the dimension line whatever the text
    position says and draws it in its own font; so the copy it prints holds
    the one dimension, its block emptied (nothing there to copy) and its
    text a single space (no value drawn), and the text's box, grown by its
    height, is left out of both pictures (ours breaks the dimension line
    there for the value). The page is pinned, not fitted: the paper limits
    are an A4 sheet, the scale (-s) fits our view box in it, and the
    paper's insertion base puts the view box's corner 10 mm in; four lines
    along the view box are a frame, which must appear on LibreCAD's page
    where this transform puts it, and is then wiped out."""

    PIXELS = 1200  # the page's longer side

    def __init__(self, label, root, dxf_path):
        self.label = label
        vx, vy, vw, vh = view_box(root)
        # An A4 sheet, the long side along the view box's, the drawing at
        # the scale that fits it in 10 mm of margin: the paper is LibreCAD's
        # (it takes a standard size for one near it, so a size of our own
        # would move the page).
        paper = (297.0, 210.0) if vw >= vh else (210.0, 297.0)
        scale = min((paper[0] - 20) / vw, (paper[1] - 20) / vh)
        base = (10 - scale * vx, 10 - scale * -(vy + vh))  # the view box's corner at (10, 10) mm
        self.paper, self.scale, self.base = paper, scale, base
        self.dpi = self.PIXELS / (max(paper) / 25.4)
        self.s = scale * self.dpi / 25.4  # pixels a unit
        self.x0, self.y1 = -base[0] / scale, (paper[1] - base[1]) / scale  # the page's left and top
        self.frame = (vx, -(vy + vh), vx + vw, -vy)
        self.groups = {e.get("data-name"): e for e in root.iter() if e.get("class") == "dimension"}
        self.dir = work(label + ".librecad")
        os.makedirs(self.dir, exist_ok=True)
        doc = ezdxf.readfile(dxf_path)
        msp = doc.modelspace()
        dims = [e for e in msp if e.dxftype() == "DIMENSION"]
        for e in list(msp):
            msp.unlink_entity(e)
        doc.groups.clear()
        fx0, fy0, fx1, fy1 = self.frame
        for a, b in (((fx0, fy0), (fx1, fy0)), ((fx1, fy0), (fx1, fy1)), ((fx1, fy1), (fx0, fy1)),
                     ((fx0, fy1), (fx0, fy0))):
            msp.add_line(a, b)
        layout = doc.layouts.get("Layout1").dxf_layout.dxf
        layout.limmin, layout.limmax = (0, 0, 0), (self.paper[0], self.paper[1], 0)
        doc.header["$PINSBASE"] = (self.base[0], self.base[1], 0)
        self.files = {}
        for e in dims:
            block = doc.blocks.get(e.dxf.geometry)
            for b in list(block):
                block.delete_entity(b)
            e.dxf.text = " "
            e.dxf.invisible = 0
            # LibreCAD draws every dimension with the drawing's sizes (the
            # header's $DIMASZ and the like), reading neither a dimension's
            # overrides (extended data ACAD DSTYLE) nor its style: the copy's
            # header takes the dimension's.
            for key, value in e.override().dimstyle_attribs.items():
                doc.header["$" + key.upper()] = value
            msp.add_entity(e)
            name = name_of(e)
            self.files[name] = os.path.join(self.dir, name + ".dxf")
            doc.saveas(self.files[name])
            msp.unlink_entity(e)
        for f in os.listdir(self.dir):
            if f.endswith(".pdf"):
                os.remove(os.path.join(self.dir, f))
        home = work("librecad-home")
        os.makedirs(home, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home)
        for cmd in ("xvfb-run", "librecad"):
            if not shutil.which(cmd):
                raise AssertionError("%s is not installed (scripts/install-deps.sh installs it)" % cmd)
        # xvfb-run -a takes the first free display, which another run may
        # take first: it then fails to start its server, and is run again.
        for attempt in range(3):
            r = subprocess.run(["xvfb-run", "-a", "librecad", "dxf2pdf", "-s", "%.9g" % self.scale, "-m", "-t",
                                self.dir] + sorted(self.files.values()),
                               capture_output=True, text=True, env=env, timeout=300)
            self.librecad_output = r.stdout + r.stderr
            if r.returncode == 0:
                break
        else:
            raise AssertionError("librecad dxf2pdf exited %d:\n%s" % (r.returncode, self.librecad_output[-3000:]))

    def librecad_ink(self, name):
        """LibreCAD's ink of the dimension, the frame checked and wiped."""
        import numpy
        pdf = self.files[name][:-4] + ".pdf"
        if not os.path.exists(pdf):
            raise AssertionError("%s %s: LibreCAD wrote no page:\n%s" % (self.label, name, self.librecad_output[-3000:]))
        run("pdftoppm", "-r", "%.6f" % self.dpi, "-png", "-singlefile", pdf, pdf[:-4], expect=0)
        ink = numpy.asarray(grey(pdf[:-4] + ".png")) < 160
        fx0, fy0, fx1, fy1 = self.frame
        want_cols = [(fx0 - self.x0) * self.s, (fx1 - self.x0) * self.s]
        want_rows = [(self.y1 - fy1) * self.s, (self.y1 - fy0) * self.s]
        cols = numpy.nonzero(ink.sum(axis=0) > 0.9 * (want_rows[1] - want_rows[0]))[0]
        rows = numpy.nonzero(ink.sum(axis=1) > 0.9 * (want_cols[1] - want_cols[0]))[0]
        for what, got, want in (("columns", cols, want_cols), ("rows", rows, want_rows)):
            for c in want:
                near = [g for g in got if abs(g + 0.5 - c) <= 2]
                if not near:
                    raise AssertionError("%s %s: LibreCAD's frame is not on the %s %s of the pinned page, but %s"
                                         % (self.label, name, what, [round(v, 1) for v in want], list(got)))
        for c in want_cols:
            ink[:, max(0, int(c) - 3):int(c) + 4] = False
        for c in want_rows:
            ink[max(0, int(c) - 3):int(c) + 4, :] = False
        return ink

    def our_ink(self, name, shape, axis=None):
        """Our drawing of the dimension on the same pixels, with the world
        segment axis when one is given, and the mask of its texts' boxes."""
        import copy
        import numpy
        h, w = shape
        g = copy.deepcopy(self.groups[name])
        if axis:
            (ax, ay), (bx, by) = axis
            ET.SubElement(g, SVG + "line", {"x1": "%.9g" % ax, "y1": "%.9g" % -ay, "x2": "%.9g" % bx,
                                            "y2": "%.9g" % -by, "stroke": "#000000"})
        boxes = []
        for parent in list(g.iter()):
            for t in [c for c in parent if c.tag == SVG + "text"]:
                boxes.append(text_box(t, float(t.get("font-size"))))
                parent.remove(t)
        g.set("stroke-width", "%.9g" % (1.5 / self.s))
        for c in g.iter():
            if c is not g:
                c.attrib.pop("stroke-width", None)
            if c.get("stroke") not in (None, "none"):
                c.set("stroke", "#000000")
            if c.get("fill") not in (None, "none"):
                c.set("fill", "#000000")
        svg = ET.Element(SVG + "svg", {"viewBox": "%.9g %.9g %.9g %.9g" % (self.x0, -self.y1, w / self.s, h / self.s),
                                       "width": str(w), "height": str(h), "fill": "none",
                                       "stroke-linecap": "round"})
        ET.SubElement(svg, SVG + "rect", {"x": "%.9g" % self.x0, "y": "%.9g" % -self.y1, "width": "%.9g" % (w / self.s),
                                          "height": "%.9g" % (h / self.s), "fill": "#ffffff"})
        svg.append(g)
        path = os.path.join(self.dir, name + ".ours.svg")
        ET.ElementTree(svg).write(path)
        run("rsvg-convert", path, "-o", path[:-4] + ".png", expect=0)
        ink = numpy.asarray(grey(path[:-4] + ".png")) < 160
        to_px = lambda p: ((p[0] - self.x0) * self.s, (p[1] + self.y1) * self.s)
        return ink, polygon_mask(shape, [[to_px(p) for p in box] for box in boxes])

    def compare(self, name, reach, axis=None):
        """(LibreCAD's ink pixels, the share of them within reach pixels of
        ours, the share of ours within reach of LibreCAD's), the texts'
        boxes left out."""
        theirs = self.librecad_ink(name)
        ours, texts = self.our_ink(name, theirs.shape, axis)
        theirs &= ~texts
        ours &= ~texts
        n, k = int(theirs.sum()), int(ours.sum())
        return (n, float((theirs & grow(ours, reach)).sum()) / max(n, 1),
                float((ours & grow(theirs, reach)).sum()) / max(k, 1))


class Agreement(unittest.TestCase):
    """The SVG and the DXF are one drawing: for each drawing of the table,
    every dimension shows the same value in both, and ezdxf's measurement of
    the DXF's definition points is that value; every text has the same
    characters, position, height and direction in both."""

    @classmethod
    def setUpClass(cls):
        cls.table, cls.geos = [], {}
        for label, drawing in (("demo", Demo), ("writer", Writer), ("transformed", Transformed)):
            try:
                drawing.setUpClass()
            except unittest.SkipTest:  # written through the library, which a sanitized build cannot load
                continue
            cls.table.append((label, drawing.path))
            cls.geos[label] = drawing.geo

    def drawings(self):
        return self.table

    @staticmethod
    def svg_texts(root):
        """(element name, characters, view position, height, view angle or None)."""
        out = []
        for e in root.iter():
            if e.get("data-name") is None:
                continue
            for t in ([e] if e.tag == SVG + "text" else e.iter(SVG + "text")):
                tf = t.get("transform") or ""
                if tf.startswith("matrix("):
                    a, b, c, dd, x, y = numbers(tf)
                    angle, h = math.degrees(math.atan2(b, a)), float(t.get("font-size")) * math.hypot(c, dd)
                else:
                    x, y = float(t.get("x")), float(t.get("y"))
                    angle = numbers(tf)[0] if tf else 0.0
                    h = float(t.get("font-size"))
                out.append((e.get("data-name"), t.text or "", (x, y), h, angle % 360))
        return out

    @staticmethod
    def dxf_texts(doc):
        out = []
        def add(name, t):
            ocs = t.ocs()
            p = t.dxf.align_point if t.dxf.halign else t.dxf.insert
            w = ocs.to_wcs(p)
            d = ocs.to_wcs(ezdxf.math.Vec3.from_deg_angle(t.dxf.rotation))
            up = ocs.to_wcs(ezdxf.math.Vec3.from_deg_angle(t.dxf.rotation + 90))
            mirrored = d.x * up.y - d.y * up.x < 0
            chars = ezdxf.tools.text.plain_text(ezdxf.decode_dxf_unicode(t.dxf.text))
            out.append((name, chars, (w.x, -w.y), t.dxf.height, math.degrees(math.atan2(-d.y, d.x)) % 360, mirrored))
        for e in doc.modelspace():
            if e.dxftype() == "TEXT":
                add(name_of(e), e)
            elif e.dxftype() == "DIMENSION":
                for t in doc.blocks.get(e.dxf.geometry):
                    if t.dxftype() == "TEXT":
                        add(name_of(e), t)
        return out

    def test_dimensions_show_and_measure_one_value(self):
        for label, path in self.drawings():
            root = render(path)
            shown = {e.get("data-name"): [t.text for t in e.iter(SVG + "text")][0]
                     for e in root.iter() if e.get("class") == "dimension" and list(e.iter(SVG + "text"))}
            doc = ezdxf.readfile(run(ARGS.convert, path, "-o", work(label + ".agree.dxf"), expect=0) and
                                 work(label + ".agree.dxf"))
            dims = {name_of(e): e for e in doc.modelspace().query("DIMENSION")}
            self.assertEqual(sorted(dims), sorted(shown), label)
            for name, e in dims.items():
                text = ezdxf.tools.text.plain_text(e.dxf.text)
                self.assertEqual(text, shown[name], (label, name))
                decimals = len(text.split(".")[1].rstrip("\u00b0")) if "." in text else 0
                prefix = "".join(ch for ch in text[:1] if not ch.isdigit())
                unit = "\u00b0" if e.dxf.dimtype & 7 == 2 else ""
                self.assertEqual(prefix + "%.*f" % (decimals, e.get_measurement()) + unit, text, (label, name))

    def test_texts_agree_in_characters_place_height_and_direction(self):
        for label, path in self.drawings():
            svg = sorted(self.svg_texts(render(path)))
            run(ARGS.convert, path, "-o", work(label + ".texts.dxf"), expect=0)
            dxf = sorted(self.dxf_texts(ezdxf.readfile(work(label + ".texts.dxf"))))
            self.assertEqual([(n, c) for n, c, *_ in svg], [(n, c) for n, c, *_ in dxf], label)
            for s_, d_ in zip(svg, dxf):
                close(self, s_[2], d_[2], "%s %s position" % (label, s_[0]), 1e-6)  # SVG: 9 digits
                self.assertAlmostEqual(s_[3], d_[3], delta=1e-7 * max(1, s_[3]), msg=(label, s_[0]))
                if not d_[5]:  # a mirrored text: its direction is the matrix's
                    self.assertAlmostEqual(min(abs(s_[4] - d_[4]), 360 - abs(s_[4] - d_[4])), 0, places=6,
                                           msg=(label, s_[0]))

    # LibreCAD's ink of a dimension within 2 pixels of ours (half a
    # millimetre on the A4 page; the demo's arrowheads are 10 pixels long):
    # in our runs all of it but for 1.5 % at most, on the ends of an angle's
    # arc at its value's break; a point out of place takes whole lines away
    # (56 % at most left on ours in the faults we tried).
    REACH, ON_OURS = 2, 0.95
    # Ours near LibreCAD's: it draws no leader to a value outside a circle,
    # its angle's extension lines stop short of the vertex, and a radius it
    # draws from the centre: at least 0.47 of ours in our runs. A third
    # tells a dimension drawn in part from one drawn whole.
    ON_THEIRS = 0.33

    def test_librecad_draws_each_dimension_where_the_svg_does(self):
        """LibreCAD draws each dimension again from its definition points
        (docs/dxf.md); its lines, arcs and arrowheads lie on ours. A
        dimension in a model that is not a similarity in XY is drawn skewed
        by us (the model stretches it) and square by every CAD program, and
        is not compared; ezdxf's measurement of it is (above)."""
        compared = 0
        for label, path in self.drawings():
            geo = self.geos[label]
            dxf = work(label + ".librecad.dxf")
            run(ARGS.convert, path, "-o", dxf, expect=0)
            pages = LibreCadPages(label, render(path), dxf)
            records = {a["name"]: (f, geo.model(f)) for f, a in geo.elements(109)}
            self.assertEqual(sorted(pages.files), sorted(n for n, (f, _) in records.items() if 0 <= f["kind"] <= 4),
                             label)
            for name in sorted(pages.files):
                f, m = records[name]
                if not similar(m, (1, 0, 0), (0, 1, 0)):
                    pages.librecad_ink(name)  # printed, on the pinned page
                    continue
                axis = None
                if f["kind"] == 4:
                    # A radius: LibreCAD draws it from the centre to the
                    # curve, we from the value to the curve; both on the
                    # line from the file's centre to the text's position.
                    g = f["geom"]
                    axis = (apply(m, (g[0], g[1], 0))[:2], apply(m, (f["x"], f["y"], 0))[:2])
                with self.subTest(drawing=label, dimension=name):
                    n, theirs, ours = pages.compare(name, self.REACH, axis)
                    what = "%s %s (kind %d): %d pixels of LibreCAD's, %.3f of them on ours, %.3f of ours on " \
                           "theirs" % (label, name, f["kind"], n, theirs, ours)
                    self.assertGreater(n, 0, what)
                    self.assertGreaterEqual(theirs, self.ON_OURS, what)
                    self.assertGreaterEqual(ours, self.ON_THEIRS, what)
                compared += 1
        self.assertGreaterEqual(compared, 5)  # the demo's four and the writer's one at least

    # Edges antialiased a little differently, and glyphs hinted by another
    # rasteriser, stay far below these shares of the picture; an element
    # missing or out of place is well above them.
    SAME_PICTURE = 0.001  # rsvg-convert's PNG of our SVG against our PNG
    SAME_PAGE = 0.01      # poppler's rendering of our PDF against our PNG

    def test_png_and_pdf_are_the_svgs_picture(self):
        for label, path in self.drawings():
            out = {kind: work("%s.picture.%s" % (label, kind)) for kind in ("svg", "png", "pdf")}
            for kind, name in out.items():
                run(ARGS.render, path, "-o", name, expect=0)
            ours = grey(out["png"])
            run("rsvg-convert", out["svg"], "-b", "white", "-o", work(label + ".rsvg.png"), expect=0)
            self.assertLess(differing(ours, grey(work(label + ".rsvg.png"))), self.SAME_PICTURE, label)
            with open(out["pdf"], "rb") as f:
                self.assertTrue(f.read(8).startswith(b"%PDF-"), label)
            info = run("pdfinfo", out["pdf"], expect=0).stdout
            self.assertRegex(info, r"Pages:\s+1\n", label)
            size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
            self.assertEqual((round(float(size[1])), round(float(size[2]))), ours.size, label)
            run("pdftoppm", "-r", "72", "-png", "-singlefile", out["pdf"], work(label + ".page"), expect=0)
            self.assertLess(differing(ours, grey(work(label + ".page.png"))), self.SAME_PAGE, label)


# ---- Sections and members of kinds the DXF does not write ---------------------

# The section code of each element type a database registers, as the
# directory holds it.
TYPE_CODES = TABLE.default
NO_BOX = struct.pack("<6f", 3.4e38, 3.4e38, 3.4e38, -3.4e38, -3.4e38, -3.4e38)


def geo_section(code, count, flag, number, body):
    return struct.pack("<HIIHI", code, 10 + len(body), count, flag, number) + body


def geo_text(t):
    return bytes([len(t)]) + t


def framed(body):
    return struct.pack("<H", len(body)) + body


def ref_list(refs):
    return struct.pack("<H", len(refs)) + b"".join(struct.pack("<Hi", c, i) for c, i in refs)


def geo_file(typed, after=b""):
    """A file of one save: header, section 40, the directory, then the type
    sections of typed ({type: (count, flag, body)}, number 2 each), then the
    bytes of after."""
    head = geo_section(1, 1, 0, 1, geo_text(b"GEOMETRY") + geo_text(b"2.02") + struct.pack("<I", 0)
                       + geo_text(b"test") + geo_text(b"1") + struct.pack("<I", 0))
    head += geo_section(40, 1, 0, 1, struct.pack("<H", 1))
    at, offsets, tail = len(head) + 16 + 6 * 256, {}, b""
    for t in sorted(typed):
        count, flag, body = typed[t]
        offsets[t] = at + len(tail)
        tail += geo_section(TYPE_CODES[t], count, flag, 2, body)
    entries = b"".join(struct.pack("<Hi", TYPE_CODES.get(t, 0), offsets.get(t, -1)) for t in range(256))
    return head + geo_section(2, 256, 0, 1, entries) + tail + after


def attribute(name, status=1, model=0):
    return framed(geo_text(name) + struct.pack("<BBhBBhhhBBB", status, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0)
                  + bytes(32) + struct.pack("<il", 0, model))


class Unwritten_Kinds(unittest.TestCase):
    """Composites whose members are of kinds the DXF does not write (lines,
    polylines, models, poles, attribute blocks, composites, codes no type
    has, indices past their section), in a file that may also hold a lines
    section or a section of an unknown code: each converts with status 1
    (the checker's findings), and only the point and the segment become
    entities and group members."""

    def make(self, name, extra):
        refs = [(103, 0), (102, 0), (777, 0), (107, 0), (60, 0), (61, 0), (10, 0), (132, 0), (103, 5),
                (103, -1), (101, 0), (110, 0), (65535, 0)]
        attrs = [attribute(b"", 0, -1), attribute(b"SEG1"), attribute(b"GRP1"), attribute(b"FAM1"),
                 attribute(b"FAM2"), attribute(b"PT1"), attribute(b"PF1"), attribute(b"FAM3")]
        profile = framed(struct.pack("<lhhh", 6, 0, 0, 0) + bytes(8 * 15) + NO_BOX
                         + ref_list([(110, 0), (103, 0), (102, 0), (777, 3)]))

        def family(attr, code, members):
            return framed(struct.pack("<lH", attr, code) + NO_BOX + struct.pack("<H", len(members))
                          + b"".join(struct.pack("<l", i) for i in members))

        typed = {
            0: (1, 0, struct.pack("<l3d", 5, 1, 2, 0)),
            2: (1, 0, struct.pack("<l6d", 1, 0, 0, 0, 10, 5, 0)),
            8: (1, 0, struct.pack("<l16d", 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)),
            11: (1, 1, profile),
            20: (3, 1, family(3, 102, [0]) + family(4, 777, [0, 1]) + family(7, 103, [0])),
            21: (1, 1, framed(struct.pack("<l", 2) + NO_BOX + ref_list(refs))),
            30: (len(attrs), 1, b"".join(attrs)),
        }
        after = b""
        if extra == "lines":
            typed[1] = (1, 0, struct.pack("<l", 0))
        elif extra == "unknown":
            after = geo_section(777, 1, 0, 1, struct.pack("<l", 0))
        path = work("unwritten-%s.geo" % name)
        with open(path, "wb") as f:
            f.write(geo_file(typed, after))
        return path

    def test_only_written_entities_are_group_members(self):
        cases = (("members", None, "section code 777, which no element type has"),
                 ("lines-section", "lines", "section code 102 (lines)"),
                 ("unknown-section", "unknown", "unknown section code 777"))
        for name, extra, finding in cases:
            with self.subTest(name):
                path = self.make(name, extra)
                out = path[:-4] + ".dxf"
                r = run(ARGS.convert, path, "-o", out, expect=1)
                self.assertIn(finding, r.stderr)
                self.assertIn(": 2 entities on 0 layers, 0 dimension blocks, 3 groups;", r.stderr)
                doc = ezdxf.readfile(out)
                auditor = doc.audit()
                self.assertEqual((auditor.errors, auditor.fixes), ([], []))
                msp = doc.modelspace()
                self.assertEqual(sorted((e.dxftype(), name_of(e)) for e in msp),
                                 [("LINE", "SEG1"), ("POINT", "PT1")])
                line = msp.query("LINE")[0]
                close(self, line.dxf.start, (0, 0, 0), "SEG1 start")
                close(self, line.dxf.end, (10, 5, 0), "SEG1 end")
                close(self, msp.query("POINT")[0].dxf.location, (1, 2, 0), "PT1")
                got = {group_name: sorted(name_of(e) for e in group) for group_name, group in doc.groups}
                self.assertEqual(got, {"GRP1": ["PT1", "SEG1"], "PF1": ["SEG1"], "FAM3": ["SEG1"]})


class Errors(unittest.TestCase):
    def test_usage_and_io_errors(self):
        r = run(ARGS.convert, "--help", expect=0)
        self.assertTrue(r.stdout.startswith("usage: geo-convert"))
        run(ARGS.convert, "--version", expect=0)
        for argv in ([], ["a.geo", "b.geo"], ["--bogus", "a.geo"]):
            self.assertTrue(run(ARGS.convert, *argv, expect=2).stderr.strip(), argv)
        r = run(ARGS.convert, work("no-such.geo"), "-o", work("x.dxf"), expect=2)
        self.assertIn("no-such.geo", r.stderr)
        self.assertIn("No such file", r.stderr)
        self.assertFalse(os.path.exists(work("x.dxf")))

    def test_damaged_file_converts_with_status_1(self):
        src = work("writer-damaged.geo")
        run(ARGS.writer, src, expect=0)
        with open(src, "rb") as f:
            data = f.read()
        with open(src, "wb") as f:
            f.write(data[:-10])  # the last poles cut off
        out = work("writer-damaged.dxf")
        r = run(ARGS.convert, src, "-o", out, expect=1)
        self.assertIn("offset", r.stderr)
        doc = ezdxf.readfile(out)
        self.assertEqual(doc.audit().errors, [])


def main():
    global ARGS
    ARGS = tool_test.start(("convert", "inspect", "render", "demo", "writer", "library", "work"),
                           configure=lambda p: p.add_argument("--sanitized", action="store_true"))
    tool_test.main()


if __name__ == "__main__":
    main()
