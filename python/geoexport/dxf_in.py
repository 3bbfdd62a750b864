"""dxf_in.py -- a DXF drawing into a geometry file, through the library.

    summary = geoexport.from_dxf("part.dxf", "part.geo")
    python3 -m geoexport.dxf_in [--strict] [--tolerance T] [--encoding E]
                                [--layer-table FILE] IN.dxf OUT.geo

The drawing is read with ezdxf (every DXF version, ASCII or binary; a file
ezdxf cannot read as it is goes through its recover mode) and every element
is created through the package's Database, so that the file is the
library's own; an element the library refuses is reported with the export
and the code it returned. docs/dxf-import.md gives the mapping and every
choice made in it.

Nothing is dropped without a word: every entity that is not taken over is
counted by its DXF kind in the summary, and strict=True makes any of them
an error. Exit status of the command: 0 converted, 1 entities left out under
--strict or an element the library refused (no file written then), 2 usage,
a DXF that cannot be read (with ezdxf's reason), a library that cannot be
loaded or a file that cannot be written.
"""
import collections
import functools
import math
import re
import sys

from . import _dxf_dimstyle, _dxf_index, _dxf_kinds, _dxf_report
from ._database import Database
from ._errors import Error

__all__ = ["from_dxf", "Summary", "DxfError", "StrictError", "main"]

# Element types of the file, by number.
POINT, SEGMENT, CIRCLE, ARC, SPLINE, MODEL = 0, 2, 3, 4, 5, 8
PROFILE, TEXT, DIMENSION, FAMILY, GROUP, POLE = 11, 13, 15, 20, 21, 31
_KIND_NAMES = {POINT: "points", SEGMENT: "segments", CIRCLE: "circles", ARC: "arcs", SPLINE: "splines",
               MODEL: "models", PROFILE: "profiles", TEXT: "texts", DIMENSION: "dimensions",
               FAMILY: "families", GROUP: "groups"}

# The ACI colour of each colour index of the palette: the one geo-convert
# writes (docs/dxf.md, "Layers and colours"); read back through its inverse.
ACI_OF_INDEX = (7, 1, 3, 5, 42, 6, 134, 251, 8, 11, 93, 171, 52, 211, 133, 253)
TWO_PI = 2 * math.pi


class DxfError(Exception):
    """The DXF cannot be read; the message is ezdxf's reason."""


class StrictError(Exception):
    """strict=True and something was not taken over; .summary says what."""

    def __init__(self, summary):
        super().__init__(summary.line())
        self.summary = summary


class Summary:
    """What a conversion took over and what it left out."""

    def __init__(self):
        self.taken = collections.Counter()     # element kind -> created
        self.entities = 0                      # DXF entities read
        self.left_out = collections.Counter()  # DXF kind -> entities not taken over
        self.warnings = []                     # one sentence each
        self.refused = []                      # "KIND: DB_Create_... returned N: meaning"
        self.recovered = None                  # ezdxf's reason when the file was recovered
        self.layers = []                       # (layer number, DXF layer name)
        self.set_aside = collections.Counter()  # DXF kind -> entities not converted by design
        self.left_out_reasons = {}             # DXF kind -> why it was left out
        self.approximations = []               # {"entity", "handle", "what"} of each approximation
        self.parts = 0                         # entities of ezdxf's decompositions converted

    def line(self):
        made = ", ".join("%d %s" % (n, _KIND_NAMES.get(k, str(k))) for k, n in sorted(self.taken.items()))
        left = ", ".join("%d %s" % (n, k) for k, n in sorted(self.left_out.items()))
        aside = ", ".join("%d %s" % (n, k) for k, n in sorted(self.set_aside.items()))
        return "%d entities read; created %s; left out %s" % (
            self.entities, made or "nothing", left or "none") + ("; set aside %s" % aside if aside else "")

    def clean(self):
        return not self.left_out and not self.refused and self.recovered is None


# ---- Small vector helpers ---------------------------------------------------

def _v(p):
    return (float(p[0]), float(p[1]), float(p[2]) if len(p) > 2 else 0.0)


def _sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def _mul(s, a):
    return (s * a[0], s * a[1], s * a[2])


def _dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _norm(a):
    return math.sqrt(_dot(a, a))


def _unit(a):
    n = _norm(a)
    return _mul(1.0 / n, a) if n > 0 else a


def _orientation(ux, uy, uz):
    """The 3 x 3 matrix, row by row, whose columns are ux, uy, uz."""
    return [ux[0], uy[0], uz[0], ux[1], uy[1], uz[1], ux[2], uy[2], uz[2]]


# ---- The conversion ----------------------------------------------------------

class _Context:
    """Where the entities of a space or a block go: the model, and what an
    entity on layer 0 or in colour BYBLOCK takes from the insert."""

    def __init__(self, model, layer=None, aci=7):
        self.model, self.layer, self.aci = model, layer, aci


class _Importer:
    def __init__(self, doc, db, error_type, summary, strict, tolerance, encoding):
        self.doc, self.db, self.error_type, self.s = doc, db, error_type, summary
        self.strict, self.tolerance, self.encoding = strict, tolerance, encoding
        self.by_handle = {}  # entity handle -> element references created for it
        self.layer_of = {}
        self.layer_aci = {}
        self.curves = _dxf_index.Near()  # (element, centre, radius, a1, a2) of circles and arcs, for dimensions
        self.ends = _dxf_index.Near()    # (element, point) of points and segment ends, for dimensions
        self.piece_ends = {}  # segment or arc -> its two ends, to chain a profile's pieces
        # The world: model 0, the identity, where the database has it (the
        # library makes it only in a process's first database), else none.
        self.world = 0 if db.count(MODEL) > 0 else -1
        self._layers()

    # ---- Layers and colours

    def _layers(self):
        names = [layer.dxf.name for layer in self.doc.layers]
        taken = set()
        for name in names:
            m = re.fullmatch(r"L(\d{1,3})", name)
            if m and int(m.group(1)) <= 255 and int(m.group(1)) not in taken:
                self.layer_of[name.upper()] = int(m.group(1))
                taken.add(int(m.group(1)))
        free = (n for n in range(256) if n not in taken)
        for name in names:
            key = name.upper()
            if key == "0" or key in self.layer_of:
                continue
            number = next(free, None)
            if number is None:
                self.s.warnings.append("layer %s: more than 256 layers; its entities are on no layer" % name)
                continue
            self.layer_of[key] = number
        for layer in self.doc.layers:
            self.layer_aci[layer.dxf.name.upper()] = abs(layer.dxf.get("color", 7)) or 7
        self.s.layers = sorted((n, name) for name in names for n in [self.layer_of.get(name.upper())]
                               if n is not None)

    @staticmethod
    @functools.lru_cache(maxsize=None)  # one look-up an ACI colour, not one an element
    def palette_index(aci):
        if aci in ACI_OF_INDEX:
            return ACI_OF_INDEX.index(aci)
        from ezdxf.colors import aci2rgb
        r, g, b = aci2rgb(aci)
        best = min(range(16), key=lambda i: sum((x - y) ** 2 for x, y in zip((r, g, b), aci2rgb(ACI_OF_INDEX[i]))))
        return best

    def _layer_name(self, e, ctx):
        name = e.dxf.get("layer", "0")
        if name == "0" and ctx.layer is not None:
            return ctx.layer
        return name

    def _aci(self, e, ctx, layer):
        c = e.dxf.get("color", 256)
        if c == 256:
            return self.layer_aci.get(layer.upper(), 7)
        if c == 0:
            return ctx.aci
        return abs(c)

    # ---- Creating elements

    def _refused(self, e, err):
        self.s.refused.append("%s: %s" % (e.dxftype(), err))

    def _stamp(self, el, e, ctx, name_ok=True):
        """The element's attributes: name, colour, layers, status, model."""
        a = self.db.attributes(el)
        layer = self._layer_name(e, ctx)
        a.colour = self.palette_index(self._aci(e, ctx, layer))
        a.pen = 0
        layers = set()
        n = self.layer_of.get(layer.upper())
        if n is not None:
            layers.add(n)
        name = None
        if e.has_xdata("GEOEXPORT"):
            strings = [v for code, v in e.get_xdata("GEOEXPORT") if code == 1000]
            if strings and name_ok:
                name = strings[0]
            for s in strings[1:]:
                if s.startswith("layers "):
                    layers.update(int(k) for k in s.split()[1:] if k.isdigit() and int(k) <= 255)
        bits = [0] * 32
        for k in layers:
            bits[k // 8] |= 0x80 >> (k % 8)
        a.layers[:] = bits
        status = 2 if e.dxf.get("invisible", 0) else 1
        a.attr_flags = (a.attr_flags & ~0x18) | (status << 3)
        a.model = ctx.model
        if name is not None and 0 < len(name) <= 11 and name.isascii() and name.isprintable():
            a.name = name.encode("ascii")
        return el

    def _tag(self, e):
        if e.has_xdata("GEOEXPORT"):
            strings = [v for code, v in e.get_xdata("GEOEXPORT") if code == 1000]
            if strings:
                return re.match(r"[A-Z]*", strings[0]).group(0)
        return ""

    def _made(self, e, els):
        self.by_handle.setdefault(e.dxf.handle, []).extend(els)
        for el in els:
            self.s.taken[el.type] += 1

    def _call(self, e, ctx, make, name_ok=True):
        """One element of e: make() creates it; stamped and recorded."""
        try:
            el = make()
        except self.error_type as err:
            self._refused(e, err)
            return None
        return self._stamp(el, e, ctx, name_ok)

    def _arc(self, e, ctx, centre, radius, ux, uy, uz, a1, a2):
        el = self._call(e, ctx, lambda: self.db.arc(centre, radius, a1, a2, orientation=_orientation(ux, uy, uz)))
        if el is not None:
            self.curves.append((el, centre, abs(radius), a1, a2))
            o = _orientation(ux, uy, uz)
            r = abs(radius)

            def at(a):
                x, y = r * math.cos(a), r * math.sin(a)
                return (centre[0] + o[0] * x + o[1] * y, centre[1] + o[3] * x + o[4] * y,
                        centre[2] + o[6] * x + o[7] * y)
            self.piece_ends[el] = (at(a1), at(a2))
        return el

    def _circle(self, e, ctx, centre, radius, normal, ux=None, uy=None):
        if self._tag(e) == "ARC" and ux is not None:  # a whole arc, as geo-convert writes it
            return self._arc(e, ctx, centre, radius, ux, uy, normal, 0.0, TWO_PI)
        el = self._call(e, ctx, lambda: self.db.circle(centre, radius, normal))
        if el is not None:
            self.curves.append((el, centre, abs(radius), 0.0, TWO_PI))
        return el

    def _segment(self, e, ctx, a, b):
        el = self._call(e, ctx, lambda: self.db.segment(a, b))
        if el is not None:
            self.ends.append((el, a))
            self.ends.append((el, b))
            self.piece_ends[el] = (a, b)
        return el

    # ---- Entities

    def space(self, entities, ctx):
        for e in entities:
            self.entity(e, ctx)

    def _handler(self, kind):
        """The handler of a DXF kind: the importer's own, else that of the
        kinds without an element of their own (_dxf_kinds)."""
        return getattr(self, "_e_" + kind.lower(), None) or _dxf_kinds.handler(self, kind)

    def entity(self, e, ctx):
        kind = e.dxftype()
        self.s.entities += 1
        handler = self._handler(kind)
        made = None
        if handler is not None:
            made = handler(e, ctx)
        if made is None:
            self.s.left_out[kind] += 1
        elif made:
            self._made(e, [m for m in made if m is not None])

    def _e_point(self, e, ctx):
        p = _v(e.dxf.location)
        el = self._call(e, ctx, lambda: self.db.point(*p))
        if el is not None:
            self.ends.append((el, p))
        return [el]

    def _e_line(self, e, ctx):
        return [self._segment(e, ctx, _v(e.dxf.start), _v(e.dxf.end))]

    def _e_circle(self, e, ctx):
        ocs = e.ocs()
        c = _v(ocs.to_wcs(e.dxf.center))
        r = float(e.dxf.radius)
        if not r > 0:
            self.s.warnings.append("CIRCLE %s: radius %g" % (e.dxf.handle, r))
            return None
        return [self._circle(e, ctx, c, r, _v(ocs.uz), _v(ocs.ux), _v(ocs.uy))]

    def _e_arc(self, e, ctx):
        ocs = e.ocs()
        c = _v(ocs.to_wcs(e.dxf.center))
        r = float(e.dxf.radius)
        a1 = math.radians(e.dxf.start_angle)
        sweep = math.radians((e.dxf.end_angle - e.dxf.start_angle) % 360.0)
        if not r > 0 or sweep == 0:
            self.s.warnings.append("ARC %s: no extent" % e.dxf.handle)
            return None
        return [self._arc(e, ctx, c, r, _v(ocs.ux), _v(ocs.uy), _v(ocs.uz), a1, a1 + sweep)]

    def _e_ellipse(self, e, ctx):
        c, major, n = _v(e.dxf.center), _v(e.dxf.major_axis), _unit(_v(e.dxf.extrusion))
        ratio = float(e.dxf.ratio)
        a = _norm(major)
        if not a > 0 or not ratio > 0:
            return None
        ux = _unit(major)
        uy = _cross(n, ux)
        start, end = float(e.dxf.start_param), float(e.dxf.end_param)
        sweep = (end - start) % TWO_PI
        whole = sweep == 0 or abs(sweep - TWO_PI) < 1e-12 or (abs(start) < 1e-12 and abs(end - TWO_PI) < 1e-12)
        if whole:
            sweep = TWO_PI
        if abs(ratio - 1) <= 1e-12:  # a circle
            if whole:
                return [self._circle(e, ctx, c, a, n, ux, uy)]
            return [self._arc(e, ctx, c, a, ux, uy, n, start, start + sweep)]
        # A circle of radius 1 in a model that stretches it into the ellipse.
        b = _mul(ratio * a, uy)
        matrix = [major[0], b[0], n[0], c[0], major[1], b[1], n[1], c[1], major[2], b[2], n[2], c[2],
                  0.0, 0.0, 0.0, 1.0]
        model = self._call(e, ctx, lambda: self.db.model(matrix, ctx.model), name_ok=False)
        if model is None:
            return []
        inner = _Context(model.index, ctx.layer, ctx.aci)
        o, x, y, z = (0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)
        if whole:
            el = self._circle(e, inner, o, 1.0, z, x, y)
        else:
            el = self._arc(e, inner, o, 1.0, x, y, z, start, start + sweep)
        return [model, el]

    def _polyline(self, e, ctx, vertices, closed, ocs, elevation):
        """vertices: (x, y, bulge) in the OCS at elevation, or 3D points with
        bulge 0 (ocs None). Segments and arcs, and a profile over them."""
        def world(p):
            return _v(ocs.to_wcs((p[0], p[1], elevation))) if ocs is not None else _v(p)
        made = []
        count = len(vertices)
        pairs = count if closed else count - 1
        for i in range(pairs):
            p, q = vertices[i], vertices[(i + 1) % count]
            b = p[-1]
            a, z = world(p), world(q)
            if _norm(_sub(a, z)) == 0:
                continue
            if b == 0 or ocs is None:
                made.append(self._segment(e, ctx, a, z))
                continue
            from ezdxf.math import bulge_to_arc
            centre, _, _, r = bulge_to_arc((p[0], p[1]), (q[0], q[1]), b)
            a1 = math.atan2(p[1] - centre[1], p[0] - centre[0])
            sweep = 4 * math.atan(b)
            wc = world((centre[0], centre[1]))
            made.append(self._arc(e, ctx, wc, r if b > 0 else -r, _v(ocs.ux), _v(ocs.uy), _v(ocs.uz),
                                  a1, a1 + sweep))
        made = [m for m in made if m is not None]
        if made:
            pf = self._call(e, ctx, lambda: self.db.profile(0, made, closed=bool(closed)))
            if pf is not None:
                made.append(pf)
        return made

    def _e_lwpolyline(self, e, ctx):
        pts = [(x, y, b) for x, y, b in e.get_points("xyb")]
        return self._polyline(e, ctx, pts, e.closed, e.ocs(), float(e.dxf.get("elevation", 0.0)))

    def _e_polyline(self, e, ctx):
        if e.is_2d_polyline:
            pts = [(v.dxf.location[0], v.dxf.location[1], v.dxf.get("bulge", 0.0)) for v in e.vertices]
            return self._polyline(e, ctx, pts, e.is_closed, e.ocs(), float(e.dxf.elevation[2]))
        if e.is_3d_polyline:
            pts = [_v(v.dxf.location) + (0.0,) for v in e.vertices]
            return self._polyline(e, ctx, pts, e.is_closed, None, 0.0)
        return _dxf_kinds.polymesh(self, e, ctx)  # polyface and polygon meshes: their edges

    def _e_spline(self, e, ctx):
        return _dxf_kinds.spline(self, e, ctx)

    def _text_bytes(self, e, text):
        data = text.encode(self.encoding, errors="replace")
        if data != text.encode(self.encoding, errors="ignore"):
            self.s.warnings.append("%s %s: characters outside %s written as '?'" % (
                e.dxftype(), e.dxf.handle, self.encoding))
        if len(data) > 255:
            self.s.warnings.append("%s %s: text cut to 255 bytes" % (e.dxftype(), e.dxf.handle))
            data = data[:255]
        return data

    def _text(self, e, ctx, at, ux, uy, height, text):
        data = self._text_bytes(e, text)
        return self._call(e, ctx, lambda: self.db.text(at, data, height=height, x_axis=ux, y_axis=uy))

    def _e_text(self, e, ctx):
        fitted = _dxf_kinds.text(self, e, ctx)  # aligned and fitted texts
        if fitted is not None:
            return fitted
        ocs = e.ocs()
        rot = math.radians(e.dxf.get("rotation", 0.0))
        ux = _v(ocs.to_wcs((math.cos(rot), math.sin(rot), 0.0)))
        uy = _v(ocs.to_wcs((-math.sin(rot), math.cos(rot), 0.0)))
        at = _v(ocs.to_wcs(e.dxf.insert))
        return [self._text(e, ctx, at, ux, uy, float(e.dxf.height), e.plain_text())]

    _e_attrib = _e_text

    def _e_mtext(self, e, ctx):
        return _dxf_kinds.mtext(self, e, ctx)

    def _e_insert(self, e, ctx):
        block = self.doc.blocks.get(e.dxf.name)
        if block is None:
            self.s.warnings.append("INSERT %s: no block %s" % (e.dxf.handle, e.dxf.name))
            return None
        made = []
        inserts = list(e.multi_insert()) if e.mcount > 1 else [e]
        layer = self._layer_name(e, ctx)
        aci = self._aci(e, ctx, layer)
        for ins in inserts:
            m = ins.matrix44()
            o = _v(m.transform((0, 0, 0)))
            x, y, z = (_v(m.transform_direction(d)) for d in ((1, 0, 0), (0, 1, 0), (0, 0, 1)))
            matrix = [x[0], y[0], z[0], o[0], x[1], y[1], z[1], o[1], x[2], y[2], z[2], o[2], 0.0, 0.0, 0.0, 1.0]
            model = self._call(e, ctx, lambda: self.db.model(matrix, ctx.model), name_ok=False)
            if model is None:
                continue
            made.append(model)
            self.space(block, _Context(model.index, layer, aci))
        for attrib in e.attribs:
            self.entity(attrib, ctx)
        return made

    # Dimensions: the record of the matching kind, else the drawn block.

    def _dimstyle(self, e, angular=False):
        return _dxf_dimstyle.style(e, angular)

    def _near(self, p, eps):
        return [el for el, _ in self.ends.near(p, eps)]

    def _e_dimension(self, e, ctx):
        dimtype = e.dxf.get("dimtype", 0) & 7
        ocs = e.ocs()
        if abs(abs(_v(ocs.uz)[2]) - 1) > 1e-12:
            return self._drawn(e, ctx)
        d = e.dxf
        text = _v(ocs.to_wcs(d.get("text_midpoint", (0, 0, 0))))
        h, arrow, decimals = self._dimstyle(e, angular=dimtype == 2)
        geom = [0.0] * 8
        members = []
        eps = 1e-9 * max(1.0, h)
        if dimtype in (0, 1):
            p1, p2 = _v(d.defpoint2), _v(d.defpoint3)
            if dimtype == 1:
                kind = 2
            else:
                a = d.get("angle", 0.0) % 180.0
                kind = 0 if abs(a) < 1e-9 or abs(a - 180) < 1e-9 else 1 if abs(a - 90) < 1e-9 else None
                if kind is None:
                    return self._drawn(e, ctx)
            geom[2:4], geom[6:8] = p1[:2], p2[:2]
            for p in (p1, p2):
                near = self._near(p, eps)
                if near and near[0] not in members:
                    members.append(near[0])
        elif dimtype == 2:
            a1, a2, b1, b2 = _v(d.defpoint2), _v(d.defpoint3), _v(d.defpoint4), _v(d.defpoint)
            kind = 3
            geom = [a1[0], a1[1], a2[0], a2[1], b1[0], b1[1], b2[0], b2[1]]
            for p, q in ((a1, a2), (b1, b2)):
                u = _unit(_sub(q, p))
                for el, r in self.ends:
                    if el.type == SEGMENT and _norm(_cross(u, _sub(r, p))) <= eps and el not in members:
                        others = [t for t in self.piece_ends[el] if _norm(_cross(u, _sub(t, p))) <= eps]
                        if len(others) == 2:
                            members.append(el)
                            break
        elif dimtype in (3, 4):
            kind = 4
            if dimtype == 3:
                p, q = _v(d.defpoint), _v(d.defpoint4)
                c, r = _mul(0.5, _add(p, q)), _norm(_sub(q, p)) / 2
            else:
                c, q = _v(d.defpoint), _v(d.defpoint4)
                r = _norm(_sub(q, c))
            a = math.atan2(q[1] - c[1], q[0] - c[0])
            # A whole turn is a diameter, any other sweep a radius: a radius
            # on a whole circle has no sweep, at the angle it points.
            start, end = (0.0, TWO_PI) if dimtype == 3 else (a, a)
            for el, cc, rr, s0, s1 in self.curves.near(c, eps):
                if abs(rr - r) <= eps:
                    members.append(el)
                    if dimtype == 4 and abs(s1 - s0) < TWO_PI - 1e-9:
                        start, end = s0, s1
                    break
            geom = [c[0], c[1], r, start, end, 0.0, 0.0, 0.0]
        else:
            return self._drawn(e, ctx)
        el = self._call(e, ctx, lambda: self.db.dimension(
            kind, members, geom, text[0], text[1], h, arrow, math.radians(30), decimals))
        return [el]

    def _drawn(self, e, ctx):
        """A dimension of no matching kind: its block's entities."""
        made = []
        for v in e.virtual_entities():
            handler = self._handler(v.dxftype())
            if handler is None:
                self.s.left_out["%s in DIMENSION" % v.dxftype()] += 1
                continue
            v.dxf.handle = e.dxf.handle
            made.extend(m for m in (handler(v, ctx) or []) if m is not None)
        self.s.warnings.append("DIMENSION %s (type %d) taken as its drawing" % (
            e.dxf.handle, e.dxf.get("dimtype", 0) & 7))
        return made

    def _e_leader(self, e, ctx):
        pts = [_v(p) for p in e.vertices]
        if len(pts) < 2:
            self.s.set_aside["LEADER of one vertex"] += 1
            return []
        h, arrow, decimals = self._dimstyle(e)
        geom = [0.0, 0.0, pts[0][0], pts[0][1], 0.0, 0.0, 0.0, 0.0]
        members = self._near(pts[0], 1e-9 * max(1.0, h))[:1]
        # The arrow's side as the annotation, the rest of the line as segments.
        made = [self._call(e, ctx, lambda: self.db.dimension(
            5, members, geom, pts[1][0], pts[1][1], h, arrow, math.radians(30), decimals))]
        made.extend(self._segment(e, ctx, p, q) for p, q in zip(pts[1:], pts[2:]))
        return made

    def _chain(self, els):
        return _chain_of(els, self.piece_ends)

    # Groups, after the entities.

    def groups(self):
        for name, group in self.doc.groups:
            els = []
            for entity in group:
                for el in self.by_handle.get(entity.dxf.handle, []):
                    if el.type != MODEL and el not in els:
                        els.append(el)
            # A polyline's profile stands for its pieces.
            prof = [el for el in els if el.type == PROFILE]
            if prof:
                inside = set()
                for entity in group:
                    made = self.by_handle.get(entity.dxf.handle, [])
                    if any(m.type == PROFILE for m in made):
                        inside.update(m for m in made if m.type != PROFILE)
                els = [el for el in els if el not in inside]
            if not els:
                self.s.left_out["GROUP"] += 1
                continue
            what = group.dxf.get("description", "")
            try:
                if what == "family" and len({el.type for el in els}) == 1:
                    el = self.db.family(els[0].type, [x.index for x in els])
                elif what == "profile" and all(x in self.piece_ends for x in els):
                    chain, closed = self._chain(els)
                    el = self.db.profile(0, chain, closed=closed)
                else:
                    el = self.db.group(els)
            except self.error_type as err:
                self.s.refused.append("GROUP %s: %s" % (name, err))
                continue
            a = self.db.attributes(el)
            a.model = self.world
            if not name.startswith("*") and 0 < len(name) <= 11 and name.isascii() and name.isprintable():
                a.name = name.encode("ascii")
            self.s.taken[el.type] += 1


def _chain_of(pieces, ends):
    """pieces in the order of a contour (each piece's ends meeting the next
    one's, whichever way each runs), starting from a piece with a free end;
    as given when they do not make one chain. And whether it closes."""
    def meets(p, q):
        return _norm(_sub(p, q)) <= 1e-9 * max(1.0, _norm(p))
    def free(el):
        return not any(meets(e, f) for e in ends[el] for o in pieces if o != el for f in ends[o])
    start = next((el for el in pieces if free(el)), pieces[0])
    chain, left = [start], [el for el in pieces if el != start]
    a, b = ends[start]
    tail = b if not any(meets(a, f) for o in left for f in ends[o]) else a
    while left:
        nxt = next((el for el in left if any(meets(tail, f) for f in ends[el])), None)
        if nxt is None:
            return list(pieces), False
        chain.append(nxt)
        left.remove(nxt)
        p, q = ends[nxt]
        tail = q if meets(tail, p) else p
    h, t = ends[chain[0]]
    closed = len(chain) > 1 and (meets(tail, h) or meets(tail, t))
    return chain, closed


def read_dxf(path, summary):
    """The drawing at path; a damaged one through ezdxf's recover mode.
    Raises DxfError with ezdxf's reason when neither reads it."""
    import ezdxf
    from ezdxf import recover
    try:
        return ezdxf.readfile(path)
    except IOError as e:
        raise DxfError(str(e)) from None
    except ezdxf.DXFError as e:
        first = str(e) or type(e).__name__
    try:
        doc, auditor = recover.readfile(path)
    except (IOError, ezdxf.DXFError) as e:
        raise DxfError("%s; recover mode: %s" % (first, str(e) or type(e).__name__)) from None
    summary.recovered = "%s; recovered with %d fixes and %d errors" % (
        first, len(auditor.fixes), len(auditor.errors))
    return doc


def from_dxf(dxf_path, geo_path, strict=False, tolerance=None, encoding="cp1252", library=None,
             program="geo-convert", version=None, layout=None, report=None):
    """Converts the DXF at dxf_path into the geometry file geo_path and
    returns a Summary. Raises DxfError for a DXF that cannot be read,
    StrictError when strict and anything was left out, recovered or refused
    (geo_path is not written then), and the package's Error when the save
    fails."""
    summary = Summary()
    doc = read_dxf(dxf_path, summary)
    with Database(library=library) as db:
        imp = _Importer(doc, db, Error, summary, strict, tolerance, encoding)
        imp.layout = _dxf_report.layout(doc, layout)
        imp.space(imp.layout, _Context(imp.world))
        imp.groups()
        _dxf_report.other_layouts(doc, imp.layout, summary)
        if report is not None:
            _dxf_report.write(report, dxf_path, summary)
        if summary.refused or (strict and not summary.clean()):
            raise StrictError(summary)
        db.confirm()
        db.save(geo_path, program=program, version=version or "")
    return summary


def main(argv=None, input_name=None, output_name=None):
    """The command: argv as sys.argv[1:]. geo-convert reads its input from a
    copy of the standard input and has the output written to a file of its
    own: input_name and output_name are the names to report them by (given
    here, not on the command line, so that no name can be taken for an
    option)."""
    import argparse
    parser = argparse.ArgumentParser(prog="geo-convert", description="A DXF drawing into a geometry file.")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--strict", action="store_true", help="any entity not taken over is an error")
    parser.add_argument("--tolerance", type=float, default=None,
                        help="of fitted splines (drawing units; default 1e-5 of the drawing's size)")
    parser.add_argument("--layout", metavar="NAME", help="the layout to convert (default the model space)")
    parser.add_argument("--report", metavar="FILE.json", help="write what was read, made, approximated, left out")
    parser.add_argument("--encoding", default="cp1252", help="of the texts written (default cp1252)")
    parser.add_argument("--layer-table", metavar="FILE", help="write each layer's number and DXF name")
    parser.add_argument("--program-version", default="")
    args = parser.parse_args(argv)
    name = input_name or args.input
    out_name = output_name or args.output
    try:
        "".encode(args.encoding)
    except LookupError:
        print("geo-convert: unknown encoding %s" % args.encoding, file=sys.stderr)
        return 2
    try:
        import ezdxf  # noqa: F401
    except ImportError:
        print("geo-convert: reading DXF needs ezdxf for %s (Debian: python3-ezdxf)" % sys.executable,
              file=sys.stderr)
        return 2
    try:
        summary = from_dxf(args.input, args.output, strict=args.strict, tolerance=args.tolerance,
                           encoding=args.encoding, version=args.program_version, layout=args.layout,
                           report=args.report)
        status = 0
    except DxfError as e:
        print("geo-convert: %s: cannot read the DXF: %s" % (name, e), file=sys.stderr)
        return 2
    except _dxf_report.LayoutError as e:
        print("geo-convert: %s: %s" % (name, e), file=sys.stderr)
        return 2
    except StrictError as e:
        summary, status = e.summary, 1
    except Error as e:
        print("geo-convert: %s: %s" % (out_name, e), file=sys.stderr)
        return 2
    except OSError as e:  # the library cannot be loaded (every place tried named)
        print("geo-convert: %s" % e, file=sys.stderr)
        return 2
    if summary.recovered:
        print("geo-convert: %s: damaged: %s" % (name, summary.recovered), file=sys.stderr)
    for w in summary.warnings:
        print("geo-convert: %s: warning: %s" % (name, w), file=sys.stderr)
    for r in summary.refused:
        print("geo-convert: %s: refused: %s" % (name, r), file=sys.stderr)
    print("geo-convert: %s: %s" % (name, summary.line()), file=sys.stderr)
    if status:
        print("geo-convert: %s: not written (%s)" % (out_name, "elements refused" if summary.refused
                                                      else "--strict"), file=sys.stderr)
    if args.layer_table and status == 0:
        with open(args.layer_table, "w", encoding="utf-8") as f:
            for n, layer in summary.layers:
                f.write("%d\t%s\n" % (n, layer))
    return status


if __name__ == "__main__":
    sys.exit(main())
