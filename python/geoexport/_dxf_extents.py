"""_dxf_extents.py -- the extents of the drawing a DXF import converts.

Two kinds need them: RAY and XLINE (clipped to them) and the fitting
tolerance of splines and elliptic hatch edges (1e-5 of their diagonal by
default). They are found once, when the first entity that needs them comes,
never for a drawing without one:

- the header's $EXTMIN and $EXTMAX when the model space is converted and
  they are sane (finite, ordered, not the 1e20 of "never measured");
- else a pass of our own over the layout's entities: the points each
  entity's own attributes give (ends, vertices, centres with the radius,
  insertion points, a dimension's definition points, a spline's control
  points), a block's box found once and carried by each INSERT's
  transform. It is a box for a size and for clipping, not the tight
  bounding box of the curves.
"""
import math

LIMIT = 1e19  # extents beyond this are the header's "never measured"
DEPTH = 16    # nested inserts followed; deeper ones count by their insertion point


def _finite(p):
    return all(math.isfinite(c) for c in p)


def header_box(doc):
    """(lo, hi) of the header's model space extents, or None when unusable."""
    try:
        lo, hi = doc.header.get("$EXTMIN"), doc.header.get("$EXTMAX")
        if lo is None or hi is None:
            return None
        lo = tuple(float(c) for c in lo)[:3]
        hi = tuple(float(c) for c in hi)[:3]
    except (TypeError, ValueError):
        return None
    if len(lo) < 2 or len(hi) < 2:
        return None
    lo, hi = lo + (0.0,) * (3 - len(lo)), hi + (0.0,) * (3 - len(hi))
    d = [b - a for a, b in zip(lo, hi)]
    if not (_finite(lo) and _finite(hi)) or min(d) < 0 or not max(d[:2]) > 0:
        return None
    if max(abs(c) for c in lo + hi) >= LIMIT:
        return None
    return lo, hi


class _Box:
    def __init__(self):
        self.lo = [math.inf] * 3
        self.hi = [-math.inf] * 3

    def add(self, p, r=0.0):
        x, y = float(p[0]), float(p[1])
        z = float(p[2]) if len(p) > 2 else 0.0
        if not (math.isfinite(x) and math.isfinite(y) and math.isfinite(z) and math.isfinite(r)):
            return
        lo, hi = self.lo, self.hi
        if x - r < lo[0]:
            lo[0] = x - r
        if x + r > hi[0]:
            hi[0] = x + r
        if y - r < lo[1]:
            lo[1] = y - r
        if y + r > hi[1]:
            hi[1] = y + r
        if z - r < lo[2]:
            lo[2] = z - r
        if z + r > hi[2]:
            hi[2] = z + r

    def empty(self):
        return self.lo[0] > self.hi[0]

    def corners(self):
        lo, hi = self.lo, self.hi
        return [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]

    def result(self):
        return None if self.empty() else (tuple(self.lo), tuple(self.hi))


_DIMENSION_POINTS = ("defpoint", "defpoint2", "defpoint3", "defpoint4", "defpoint5", "text_midpoint")


class _Pass:
    """Our own box of a layout: each block's box found once."""

    def __init__(self, doc):
        self.doc = doc
        self.blocks = {}  # block name -> _Box (being found: None)

    def block_box(self, name, depth):
        if name in self.blocks:
            return self.blocks[name]
        self.blocks[name] = None  # a block that inserts itself counts as empty inside
        box = _Box()
        block = self.doc.blocks.get(name)
        if block is not None:
            self.add_all(box, block, depth + 1)
        self.blocks[name] = box
        return box

    def add_all(self, box, entities, depth=0):
        for e in entities:
            try:
                self.add(box, e, depth)
            except Exception:  # an entity whose attributes ezdxf cannot give counts for nothing
                continue

    def add(self, box, e, depth):
        kind = e.dxftype()
        d = e.dxf
        if kind == "LINE":
            box.add(d.start)
            box.add(d.end)
        elif kind in ("CIRCLE", "ARC"):
            c = d.center
            if d.hasattr("extrusion") and tuple(d.extrusion) != (0, 0, 1):
                c = e.ocs().to_wcs(c)
            box.add(c, abs(float(d.radius)))
        elif kind == "LWPOLYLINE":
            if d.hasattr("extrusion") and tuple(d.extrusion) != (0, 0, 1):
                for p in e.vertices_in_wcs():
                    box.add(p)
            else:
                for p in e.get_points("xy"):
                    box.add(p)
        elif kind == "POLYLINE":
            for v in e.vertices:
                box.add(v.dxf.location)
        elif kind in ("POINT",):
            box.add(d.location)
        elif kind in ("TEXT", "ATTRIB", "MTEXT", "SHAPE"):
            box.add(d.insert)
        elif kind == "ELLIPSE":
            box.add(d.center, math.sqrt(sum(float(c) ** 2 for c in d.major_axis)))
        elif kind == "SPLINE":
            for p in e.control_points:
                box.add(p)
            for p in e.fit_points:
                box.add(p)
        elif kind in ("SOLID", "TRACE", "3DFACE"):
            for p in e.wcs_vertices():
                box.add(p)
        elif kind == "DIMENSION":
            for name in _DIMENSION_POINTS:
                if d.hasattr(name):
                    box.add(d.get(name))
        elif kind == "LEADER":
            for p in e.vertices:
                box.add(p)
        elif kind == "INSERT":
            self.insert(box, e, depth)
        elif kind in ("RAY", "XLINE", "VIEWPORT", "ATTDEF"):
            return
        elif kind == "HATCH":
            for path in e.paths:
                for p in getattr(path, "vertices", ()):
                    box.add(p)
                for edge in getattr(path, "edges", ()):
                    for name in ("start", "end", "center"):
                        p = getattr(edge, name, None)
                        if p is not None:
                            box.add(p, float(getattr(edge, "radius", 0.0)) if name == "center" else 0.0)
        elif d.hasattr("insert"):
            box.add(d.insert)

    def insert(self, box, e, depth):
        if depth >= DEPTH:
            box.add(e.dxf.insert)
            return
        inner = self.block_box(e.dxf.name, depth)
        if inner is None or inner.empty():
            box.add(e.dxf.insert)
        else:
            inserts = e.multi_insert() if e.mcount > 1 else (e,)
            for ins in inserts:
                m = ins.matrix44()
                for p in m.transform_vertices(inner.corners()):
                    box.add(p)
        for attrib in e.attribs:
            box.add(attrib.dxf.insert)


def own_box(doc, layout):
    """(lo, hi) of our own pass over layout, or None when nothing in it has a point."""
    box = _Box()
    _Pass(doc).add_all(box, layout)
    return box.result()


def drawing_box(doc, layout):
    """(lo, hi) of the drawing's extents: the header's for the model space
    when they are usable, else our own pass; None for a drawing with
    nothing measurable."""
    if layout is None:
        layout = doc.modelspace()
    if getattr(layout, "is_modelspace", False):
        box = header_box(doc)
        if box is not None:
            return box
    return own_box(doc, layout)


def drawing_size(doc, layout):
    """The diagonal of drawing_box (1 when there is none or it is a point)."""
    box = drawing_box(doc, layout)
    if box is None:
        return 1.0
    return math.sqrt(sum((b - a) ** 2 for a, b in zip(box[0], box[1]))) or 1.0
