"""geo_compare.py -- two geometry files compared element by element.

Each element is reduced to what a DXF drawing can carry of it, in world
coordinates (models applied, as geo-convert writes them): its kind, its
name, colour, layers and status, and its geometry as points. A conic (circle
or arc, stretched or not) is its centre, its semi-axes, the normal of the
sense it runs in, and its start and end points; a spline is its
curve sampled four times per segment; a text its position, directions,
height and bytes; a dimension its kind, the points it measures, its sizes and
its members' names; a group, family or profile its kind and its members'
names. Models themselves are not compared: the DXF holds their effect.

    differences(a_doc, b_doc, tol=1e-9) -> list of sentences (empty: same)

The inputs are geoexport.read() documents (the package's decoder); the kinds
come from the table of records its reader loaded (tests/support/kinds.py).
"""
import math
import os
import sys

import numpy

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import kinds  # noqa: E402

# The kind compared of each drawn class and composite: a circle and an arc
# are both conics in a DXF drawing.
COMPARED = {"point": "point", "segment": "segment", "circle": "conic", "arc": "conic", "spline": "spline",
            "text": "text", "dimension": "dimension", "group": "group", "family": "family",
            "profile": "profile"}


def tables(doc):
    """The document's fields of records -> (section code, what it is, kind
    compared), for every kind the table of records draws or gathers."""
    k = kinds.table(sys.modules[type(doc).__module__])
    out = {}
    for code, name in k.tables.items():
        what = k.drawn.get(code) or k.composites[code]
        if what not in COMPARED:
            raise KeyError("records.def: section %d is %r, a kind geo_compare.py's COMPARED lacks" % (code, what))
        out[name] = (code, what, COMPARED[what])
    return out


def _models(doc):
    absolute = []
    for m in doc.models:
        local = numpy.array(m.mat_local, dtype=float)
        parent = m.attributes.model
        absolute.append(absolute[parent] @ local if 0 <= parent < len(absolute) else local)
    return absolute


def canonical(doc):
    """name -> (kind, attributes, geometry list of floats, members)"""
    models = _models(doc)
    poles = [numpy.array(p.xyz, dtype=float) for p in doc.poles]
    names = {}
    table_of = tables(doc)
    drawn = kinds.table(sys.modules[type(doc).__module__]).drawn
    for table, (code, _, _) in table_of.items():
        for k, r in enumerate(getattr(doc, table)):
            names[(code, k)] = r.attributes.name
    out = {}
    for table, (code, what, kind) in table_of.items():
        for r in getattr(doc, table):
            a = r.attributes
            if a.status == 0:
                continue
            m = models[a.model] if 0 <= a.model < len(models) else numpy.identity(4)

            def world(p):
                return (m @ numpy.append(p, 1.0))[:3]

            def direction(d):
                return m[:3, :3] @ d
            geom, members, whole = [], None, False
            if what == "point":
                geom = [world(r.xyz)]
            elif what == "segment":
                geom = [world(r.start_point), world(r.end_point)]
            elif what in ("circle", "arc"):
                if what == "circle":
                    n = numpy.array(r.normal, dtype=float)
                    n = n / numpy.linalg.norm(n)
                    x = numpy.cross(n, [1.0, 0, 0]) if abs(n[0]) < 0.9 else numpy.cross(n, [0, 1.0, 0])
                    x = x / numpy.linalg.norm(x)
                    o = numpy.column_stack([x, numpy.cross(n, x), n])
                    a1, sweep, rr = 0.0, 2 * math.pi, abs(r.radius)
                else:
                    o = numpy.array(r.orientation, dtype=float)
                    rr = abs(r.radius)
                    a1, a2 = r.start_angle, r.end_angle
                    d = a2 - a1
                    if abs(abs(d) - 2 * math.pi) <= 1e-4:
                        sweep = 2 * math.pi if r.radius >= 0 else -2 * math.pi
                    else:
                        w = (a1 - a2 if r.radius < 0 else d) % (2 * math.pi)
                        sweep = -w if r.radius < 0 else w
                u = direction(o[:, 0] * rr)
                v = direction(o[:, 1] * rr)
                c = world(numpy.array(r.centre, dtype=float))
                whole = abs(abs(sweep) - 2 * math.pi) < 1e-9
                axes = sorted(numpy.linalg.svd(numpy.column_stack([u, v]), compute_uv=False))
                normal = numpy.cross(u, v)
                normal = normal / numpy.linalg.norm(normal) * (1 if sweep > 0 else -1)
                geom = [c, numpy.array(axes)]
                ends = [c + u * math.cos(t) + v * math.sin(t) for t in (a1, a1 + sweep)]
                # A DXF arc runs counter-clockwise about its extrusion: the
                # sense is not carried, only the plane and the ends.
                if (normal[2], normal[1], normal[0]) < (0, 0, 0):
                    normal, ends = -normal, ends[::-1]
                geom.append(normal)
                if not whole:
                    geom += ends
            elif what == "spline":
                ps = [world(p) for p in poles[r.first_pole:r.first_pole + r.nb_pts]]
                for s in range(len(ps) - 3):
                    for t in (0, 0.25, 0.5, 0.75):
                        b = [(1 - t) ** 3 / 6, (4 - 6 * t * t + 3 * t ** 3) / 6,
                             (1 + 3 * t + 3 * t * t - 3 * t ** 3) / 6, t ** 3 / 6]
                        geom.append(sum(b[j] * ps[s + j] for j in range(4)))
            elif what == "text":
                x, y = direction(numpy.array(r.x_axis, dtype=float)), direction(numpy.array(r.y_axis, dtype=float))
                x = x / numpy.linalg.norm(x)
                y = y - numpy.dot(y, x) * x
                y = y / numpy.linalg.norm(y)
                height = r.height if r.height is not None else 1.0
                geom = [world(numpy.array(r.position, dtype=float)), x, y, numpy.array([height])]
                members = r.raw
            elif what == "dimension":
                g = [float(v) for v in r.geom]
                used = {0: [2, 3, 6, 7], 1: [2, 3, 6, 7], 2: [2, 3, 6, 7], 3: list(range(8)),
                        4: [0, 1, 2], 5: [2, 3]}.get(r.kind, [])
                if r.kind == 3:  # two lines, each carried as a ray: undirected
                    g = [x for line in sorted([sorted([g[0:2], g[2:4]]), sorted([g[4:6], g[6:8]])])
                         for p in line for x in p]
                # an arrow length of 0 draws the default, 0.7 times the text's height
                arrow = r.arrows_length if r.arrows_length > 0 else 0.7 * r.h
                geom = [numpy.array([g[i] for i in used] + [r.h, arrow, r.nb_decimal])]
                members = sorted(names.get(tuple(ref), "?") for ref in r.members)
            elif what == "family":
                members = sorted(names.get((r.member_code, i), "?") for i in r.members)
            elif what in ("group", "profile"):
                members = [names.get(tuple(ref), "?") for ref in r.members]
                if what == "group":
                    members = sorted(members)
                else:  # a contour: where it starts and which way it runs are not carried
                    turns = [members[k:] + members[:k] for k in range(len(members))]
                    members = min(turns + [t[::-1] for t in turns]) if members else members
            # a DXF group carries no layer or colour: composites only by name
            attributes = (a.colour % 16, tuple(a.layers), a.status) if code in drawn else ()
            out[a.name] = (kind, attributes, geom, members)
    return out


def differences(a_doc, b_doc, tol=1e-9):
    a, b = canonical(a_doc), canonical(b_doc)
    diffs = ["%s: only in the first file" % n for n in sorted(set(a) - set(b))]
    diffs += ["%s: only in the second file" % n for n in sorted(set(b) - set(a))]
    for name in sorted(set(a) & set(b)):
        ka, aa, ga, ma = a[name]
        kb, ab, gb, mb = b[name]
        if ka != kb:
            diffs.append("%s: %s against %s" % (name, ka, kb))
            continue
        if aa != ab:
            diffs.append("%s: attributes %s against %s" % (name, aa, ab))
        if ma != mb:
            diffs.append("%s: %r against %r" % (name, ma, mb))
        if len(ga) != len(gb):
            diffs.append("%s: %d against %d points" % (name, len(ga), len(gb)))
            continue
        for p, q in zip(ga, gb):
            scale = max(1.0, float(numpy.max(numpy.abs(p))) if p.size else 1.0)
            if p.shape != q.shape or float(numpy.max(numpy.abs(p - q))) > tol * scale:
                diffs.append("%s: %s against %s" % (name, p.tolist(), q.tolist()))
                break
    return diffs
