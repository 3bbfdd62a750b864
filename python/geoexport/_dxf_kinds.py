"""_dxf_kinds.py -- the DXF kinds that have no element of their own.

Each handler takes the importer (dxf_in._Importer), the entity and the
context of its space, and returns the elements it made, or None when the
entity is left out. What a kind becomes is in docs/dxf-import.md:

- HATCH: a closed profile per boundary path (lines, arcs, splines as they
  are; elliptic edges flattened to the tolerance), the profile's `mat` flag
  set (its inside is filled or hatched); a hatch of several paths also a
  group of its profiles, so that a hole stays with its outline.
- SOLID, TRACE: a closed profile over its sides, `mat` set; 3DFACE: the
  same, `mat` clear (a face, not a filled area).
- IMAGE, WIPEOUT: a closed profile over the frame (the clipping boundary).
- RAY, XLINE: a segment, clipped to the drawing's extents.
- MESH, polyface and polygon-mesh POLYLINEs: a segment per edge.
- MULTILEADER, ACAD_TABLE, MLINE and any other kind ezdxf can decompose:
  the entities of ezdxf's decomposition (its lines, arrowheads, texts).
- MTEXT: a text per line, wrapped to the box's width.
- TEXT aligned or fitted: its height fitted to the baseline's two points.

ATTDEF (shown through the ATTRIBs of the inserts) and ACIS bodies (which
ezdxf does not decode) are set aside: counted with their reason, not as
losses.
"""
import math

from . import _dxf_extents
from ._dxf_vec import _add, _mul, _norm, _sub, _v

# Kinds that stay out by design, with the reason the summary gives.
SET_ASIDE = {
    "ATTDEF": "attribute definitions; the inserts' ATTRIBs carry what is shown",
    "3DSOLID": "an ACIS body, which ezdxf does not decode",
    "BODY": "an ACIS body, which ezdxf does not decode",
    "REGION": "an ACIS body, which ezdxf does not decode",
    "SURFACE": "an ACIS body, which ezdxf does not decode",
    "EXTRUDEDSURFACE": "an ACIS body, which ezdxf does not decode",
    "LOFTEDSURFACE": "an ACIS body, which ezdxf does not decode",
    "REVOLVEDSURFACE": "an ACIS body, which ezdxf does not decode",
    "SWEPTSURFACE": "an ACIS body, which ezdxf does not decode",
    "PLANESURFACE": "an ACIS body, which ezdxf does not decode",
    "VIEWPORT": "a viewport of a layout, no geometry",
    "LEADER of one vertex": "a leader of fewer than two vertices, which draws nothing",
}

# The font estimate of the project's renderers: a character advances 0.56
# of the text's height (tools/scene). Wrapping and fitting use the same, so
# that what is drawn fits where the author put it.
ADVANCE = 0.56


def _sp():
    """The spline module, whose numpy is imported only when a drawing needs it."""
    from . import _dxf_spline
    return _dxf_spline


def approximated(imp, e, what):
    """Notes an approximation: a warning line and an entry of the report."""
    handle = e.dxf.get("handle", "?")
    imp.s.warnings.append("%s %s: %s" % (e.dxftype(), handle, what))
    approximations = getattr(imp.s, "approximations", None)
    if approximations is not None:
        approximations.append({"entity": e.dxftype(), "handle": handle, "what": what})


def handler(imp, kind):
    """The handler of kind, or None: a kind of this module's, else ezdxf's
    decomposition where the entity has one."""
    f = HANDLERS.get(kind)
    if f is not None:
        return lambda e, ctx: f(imp, e, ctx)
    if kind in SET_ASIDE:
        return lambda e, ctx: set_aside(imp, e)
    return lambda e, ctx: decomposed(imp, e, ctx)


def set_aside(imp, e):
    imp.s.set_aside[e.dxftype()] += 1
    return []


def tolerance(imp):
    """The fitting tolerance: --tolerance when given, else 1e-5 of the
    drawing's size (its extents' diagonal), found once, when the first
    entity that needs it comes."""
    if imp.tolerance is not None:
        return imp.tolerance
    if getattr(imp, "_relative_tolerance", None) is None:
        box = _box(imp)
        size = math.hypot(*(b - a for a, b in zip(box[0], box[1]))) if box is not None else 0.0
        # extents of no size, or too large for a number: as a drawing of unit size
        imp._relative_tolerance = 1e-5 * (size if 0 < size < math.inf else 1.0)
    return imp._relative_tolerance


def _box(imp):
    """The drawing's extents (_dxf_extents), found once; None when it has none."""
    if not hasattr(imp, "_box"):
        imp._box = _dxf_extents.drawing_box(imp.doc, getattr(imp, "layout", None))
    return imp._box


# ---- Splines -----------------------------------------------------------------

def spline(imp, e, ctx, bs=None, to_world=None):
    """A SPLINE (or a hatch's spline edge, bs given, its points through
    to_world): the curve spline, exact or fitted, else its polyline."""
    tol = tolerance(imp)
    what = " (%s %s)" % (e.dxftype(), e.dxf.get("handle"))
    try:
        r = _sp().convert(bs if bs is not None else e.construction_tool(), tol,
                          spend=lambda k: imp.budget.spend("fit_samples", k, what))
    except imp.limit_error:
        raise
    except Exception as err:  # ezdxf refuses the spline's data, or it has no extent
        why = "a spline of no curve (%s: %s)" % (type(err).__name__, err)
        imp.s.left_out_reasons.setdefault(e.dxftype(), why)
        imp.s.warnings.append("%s %s left out: %s" % (e.dxftype(), e.dxf.get("handle"), why))
        return None
    move = to_world or (lambda p: p)
    if r.how == "polyline":
        approximated(imp, e, "spline taken as its polyline of %d points within %g" % (len(r.points), tol))
        pts = [move(p) for p in r.points]
        made = [imp._segment(e, ctx, a, b) for a, b in zip(pts, pts[1:]) if _norm(_sub(a, b)) > 0]
        made = [m for m in made if m is not None]
        if bs is not None:  # a boundary's edge: the boundary's profile holds the sides
            return made
        return _profile(imp, e, ctx, made, _norm(_sub(pts[0], pts[-1])) == 0, False)
    if r.how == "fitted":
        approximated(imp, e, "fitted with %d poles within %g" % (len(r.poles), tol))
    poles = [move(tuple(float(c) for c in p)) for p in r.poles]
    imp.budget.spend("elements", len(poles), what)
    try:
        first = imp.db.pole(poles[0])
        for p in poles[1:]:
            imp.db.pole(p)
    except imp.error_type as err:
        imp._refused(e, err)
        return []
    el = imp._call(e, ctx, lambda: imp.db.spline(0, first, count=len(poles)))
    if el is not None:
        imp.piece_ends[el] = (poles[0], poles[-1])
    return [el]


# ---- Closed outlines -----------------------------------------------------------

def _outline(imp, e, ctx, pts, mat, closed=True):
    """Segments over pts (closed back to the first) and a profile over them."""
    clean = []
    for p in pts:
        if not clean or _norm(_sub(p, clean[-1])) > 0:
            clean.append(p)
    if closed and len(clean) > 1 and _norm(_sub(clean[0], clean[-1])) == 0:
        clean.pop()
    if len(clean) < 2:
        return None
    pairs = list(zip(clean, clean[1:])) + ([(clean[-1], clean[0])] if closed and len(clean) > 2 else [])
    made = [m for m in (imp._segment(e, ctx, a, b) for a, b in pairs) if m is not None]
    return _profile(imp, e, ctx, made, closed and len(clean) > 2, mat)


def _profile(imp, e, ctx, pieces, closed, mat):
    if not pieces:
        return []
    pf = imp._call(e, ctx, lambda: imp.db.profile(0, pieces, closed=bool(closed), mat=bool(mat)))
    return pieces + ([pf] if pf is not None else [])


def solid(imp, e, ctx):
    """SOLID, TRACE (filled) and 3DFACE (a face): their sides."""
    pts = [_v(p) for p in e.wcs_vertices()]
    return _outline(imp, e, ctx, pts, mat=e.dxftype() != "3DFACE")


def frame(imp, e, ctx):
    """IMAGE and WIPEOUT: the clipping boundary."""
    return _outline(imp, e, ctx, [_v(p) for p in e.boundary_path_wcs()], mat=False)


def hatch(imp, e, ctx):
    from ezdxf.entities.boundary_paths import (ArcEdge, EllipseEdge, LineEdge, PolylinePath, SplineEdge)
    from ezdxf.math import bulge_to_arc
    ocs = e.ocs()
    elevation = float(_v(e.dxf.get("elevation", (0, 0, 0)))[2])
    ux, uy, uz = _v(ocs.ux), _v(ocs.uy), _v(ocs.uz)

    def world(p):
        return _v(ocs.to_wcs((float(p[0]), float(p[1]), elevation)))

    def arc(centre, r, a1, sweep):
        return imp._arc(e, ctx, world(centre), r if sweep > 0 else -r, ux, uy, uz, a1, a1 + sweep)

    profiles, made = [], []
    for path in e.paths:
        pieces = []
        if isinstance(path, PolylinePath):
            v = [(float(x), float(y), float(b)) for x, y, b in ((p[0], p[1], p[2] if len(p) > 2 else 0.0)
                                                                for p in path.vertices)]
            for i in range(len(v)):
                p, q = v[i], v[(i + 1) % len(v)]
                if (p[0], p[1]) == (q[0], q[1]):
                    continue
                if p[2] == 0:
                    pieces.append(imp._segment(e, ctx, world(p), world(q)))
                else:
                    c, _, _, r = bulge_to_arc((p[0], p[1]), (q[0], q[1]), p[2])
                    pieces.append(arc(c, r, math.atan2(p[1] - c[1], p[0] - c[0]), 4 * math.atan(p[2])))
        else:
            for edge in path.edges:
                if isinstance(edge, LineEdge):
                    a, b = world(edge.start), world(edge.end)
                    if _norm(_sub(a, b)) > 0:
                        pieces.append(imp._segment(e, ctx, a, b))
                elif isinstance(edge, ArcEdge):
                    s, t = math.radians(edge.start_angle), math.radians(edge.end_angle)
                    sweep = (t - s) % (2 * math.pi) or 2 * math.pi
                    if edge.ccw:
                        pieces.append(arc(edge.center, float(edge.radius), s, sweep))
                    else:
                        pieces.append(arc(edge.center, float(edge.radius), s + sweep, -sweep))
                elif isinstance(edge, EllipseEdge):
                    el = edge.construction_tool()
                    tol = tolerance(imp)
                    pts = [world(p) for p in el.flattening(tol, segments=8)]
                    if not edge.ccw:
                        pts.reverse()
                    approximated(imp, e, "elliptic edge of a boundary as %d sides within %g" % (
                        len(pts) - 1, tol))
                    pieces.extend(imp._segment(e, ctx, a, b) for a, b in zip(pts, pts[1:]))
                elif isinstance(edge, SplineEdge):
                    made_spline = spline(imp, e, ctx, bs=edge.construction_tool(), to_world=world)
                    pieces.extend(made_spline or [])
        pieces = [p for p in pieces if p is not None]
        got = _profile(imp, e, ctx, pieces, True, True)
        made.extend(got)
        if got:
            profiles.append(got[-1])
    if not made:
        return None
    if len(profiles) > 1:
        g = imp._call(e, ctx, lambda: imp.db.group(profiles))
        if g is not None:
            made.append(g)
    return made


# ---- Infinite lines ------------------------------------------------------------

def infinite_line(imp, e, ctx):
    """RAY and XLINE: the part inside the drawing's extents (those of the
    space, widened to hold the line's own point)."""
    p, d = _v(e.dxf.start), _v(e.dxf.unit_vector)
    if not _norm(d) > 0:
        return None
    box = _box(imp) or ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    lo = [min(a, b) for a, b in zip(box[0], p)]
    hi = [max(a, b) for a, b in zip(box[1], p)]
    size = max(h - l for l, h in zip(lo, hi)) or 1.0
    lo = [x - 1e-9 * size for x in lo]
    hi = [x + 1e-9 * size for x in hi]
    t0, t1 = (0.0 if e.dxftype() == "RAY" else -math.inf), math.inf
    for k in range(3):
        if d[k] == 0:
            continue
        a, b = (lo[k] - p[k]) / d[k], (hi[k] - p[k]) / d[k]
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    if not (math.isfinite(t0) and math.isfinite(t1)) or t1 - t0 <= 0:
        t0, t1 = (0.0 if e.dxftype() == "RAY" else -size / 2), size / 2
    approximated(imp, e, "clipped to the drawing's extents")
    return [imp._segment(e, ctx, _add(p, _mul(t0, d)), _add(p, _mul(t1, d)))]


# ---- Meshes --------------------------------------------------------------------

def _edges(imp, e, ctx, faces):
    """A segment per distinct edge of faces (lists of points)."""
    seen, made = set(), []
    for face in faces:
        pts = [_v(p) for p in face]
        while len(pts) > 1 and pts[-1] == pts[0]:
            pts.pop()
        for a, b in zip(pts, pts[1:] + pts[:1]):
            if a == b or len(pts) < 2:
                continue
            key = (a, b) if a <= b else (b, a)
            if key in seen:
                continue
            seen.add(key)
            made.append(imp._segment(e, ctx, a, b))
    return [m for m in made if m is not None] or None


def mesh(imp, e, ctx):
    """MESH: the edges of its faces and its own edges."""
    v = [_v(p) for p in e.vertices]
    faces = [[v[i] for i in f] for f in e.faces]
    faces.extend([v[a], v[b]] for a, b in e.edges)
    return _edges(imp, e, ctx, faces)


def polymesh(imp, e, ctx):
    """A polyface or polygon-mesh POLYLINE: the edges of its faces."""
    faces = [[p for p in f.wcs_vertices()] for f in e.virtual_entities() if f.dxftype() == "3DFACE"]
    return _edges(imp, e, ctx, faces)


# ---- Texts ---------------------------------------------------------------------

def wrap(line, width, height):
    """line broken at spaces into lines no wider than width, by the
    renderers' estimate; a word longer than width stays whole."""
    if not width > 0 or ADVANCE * height * len(line) <= width:
        return [line]
    most = max(1, int(width / (ADVANCE * height)))
    out, cur = [], ""
    for word in line.split(" "):
        cand = word if not cur else cur + " " + word
        if len(cand) <= most or not cur:
            cur = cand
        else:
            out.append(cur)
            cur = word
    out.append(cur)
    return out


def mtext(imp, e, ctx):
    """A text per line, the paragraphs wrapped to the box's width; the
    block placed by its attachment point (row and column)."""
    ucs = e.ucs()
    ux, uy = _v(ucs.ux), _v(ucs.uy)
    h = float(e.dxf.get("char_height", 2.5))
    width = float(e.dxf.get("width", 0.0))
    lines = []
    for para in e.plain_text(split=True):
        lines.extend(wrap(para, width, h))
    step = 5.0 / 3.0 * h * float(e.dxf.get("line_spacing_factor", 1.0))
    total = h + step * (len(lines) - 1)
    attach = int(e.dxf.get("attachment_point", 1)) - 1
    row, col = min(attach // 3, 2), attach % 3
    top = _add(_v(e.dxf.insert), _mul((0.0, total / 2, total)[row], uy))
    if len(lines) > len(e.plain_text(split=True)):
        approximated(imp, e, "wrapped to %g into %d lines" % (width, len(lines)))
    made = []
    for k, line in enumerate(lines):
        at = _sub(top, _mul(h + k * step, uy))
        at = _sub(at, _mul(col / 2.0 * ADVANCE * h * len(line), ux))
        made.append(imp._text(e, ctx, at, ux, uy, h, line))
    return made


def text(imp, e, ctx):
    """TEXT, ATTRIB: at the insertion point; ALIGNED and FIT between their
    two points, the height the one that spans them (FIT: no higher than
    the author's, as a text of the file has no width factor)."""
    halign, valign = int(e.dxf.get("halign", 0)), int(e.dxf.get("valign", 0))
    if halign not in (3, 5) or valign != 0 or not e.dxf.hasattr("align_point"):
        return None  # the importer's own rule
    ocs = e.ocs()
    p, q = _v(e.dxf.insert), _v(e.dxf.align_point)
    d = _sub(q, p)
    span = math.hypot(d[0], d[1])
    chars = e.plain_text()
    if not span > 0 or not chars:
        return None
    fitted = span / (ADVANCE * len(chars))
    height = float(e.dxf.height)
    if halign == 5:
        if fitted < height:
            approximated(imp, e, "fitted text: height %g for %g (no width factor)" % (fitted, height))
            height = fitted
    else:
        height = fitted
    ux = _mul(1.0 / span, (d[0], d[1], 0.0))
    uy = (-ux[1], ux[0], 0.0)
    # The OCS is a rotation: directions go over as points do.
    return [imp._text(e, ctx, _v(ocs.to_wcs(p)), _v(ocs.to_wcs(ux)), _v(ocs.to_wcs(uy)), height, chars)]


# ---- Decomposed kinds ------------------------------------------------------------

def decomposed(imp, e, ctx, what=None):
    """The entities of ezdxf's decomposition of e (MULTILEADER, ACAD_TABLE,
    MLINE, ...), each converted as its kind is; None when ezdxf has none."""
    from ezdxf import protocols
    try:
        if isinstance(e, protocols.SupportsVirtualEntities):
            parts = list(protocols.virtual_entities(e))
        elif hasattr(e, "virtual_entities"):
            parts = list(e.virtual_entities())
        else:
            parts = None
    except Exception as err:  # ezdxf cannot decompose this one
        imp.s.left_out_reasons.setdefault(e.dxftype(), "ezdxf cannot decompose it (%s)" % err)
        return None
    if parts is None:
        imp.s.left_out_reasons.setdefault(e.dxftype(), "a kind ezdxf has no decomposition of")
        return None
    made = []
    for v in parts:
        imp.s.parts += 1
        v.dxf.handle = e.dxf.get("handle")
        f = imp._handler(v.dxftype())
        got = f(v, ctx) if f is not None else None
        if got is None:
            imp.s.left_out["%s in %s" % (v.dxftype(), e.dxftype())] += 1
            continue
        made.extend(m for m in got if m is not None)
    approximated(imp, e, what or "taken as its %d parts" % len(parts))
    return made


HANDLERS = {
    "HATCH": hatch,
    "MPOLYGON": hatch,
    "SOLID": solid,
    "TRACE": solid,
    "3DFACE": solid,
    "IMAGE": frame,
    "WIPEOUT": frame,
    "RAY": infinite_line,
    "XLINE": infinite_line,
    "MESH": mesh,
}
