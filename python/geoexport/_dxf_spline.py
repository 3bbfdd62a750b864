"""_dxf_spline.py -- a DXF SPLINE as the file's uniform cubic B-spline.

The file's curve spline is the uniform cubic B-spline over its poles (knots
0, 1, ..., n + 3, the curve running from knot 3 to knot n). A DXF spline
that is one already, clamped or not, comes over exact; any other is fitted
with uniform poles to a tolerance, or, where 1024 poles do not reach it,
becomes its polyline at that tolerance. Nothing is dropped, and the work is
bounded: every evaluation goes through numpy over arrays, the fit solves
one small banded system per try and the number of tries is at most nine.
"""
import math

import numpy

MAX_POLES = 4096  # the most poles one curve spline of the file may take
FIT_POLES = 1024  # the most poles a fitted spline may take
EXACT = 1e-9      # relative to the spline's size: what counts as the same curve


class Result:
    """How a DXF spline comes over: how is "exact", "fitted" or "polyline";
    poles for the first two, points (the polyline's vertices) for the last;
    error the largest distance found from the DXF curve."""

    def __init__(self, how, poles=None, points=None, error=0.0):
        self.how, self.poles, self.points, self.error = how, poles, points, error


def _spend_nothing(k):
    pass


def nurbs_points(knots, degree, ctrl, weights, t):
    """Points (m x 3) of the B-spline (rational where weights is given) at
    the parameters t: de Boor's basis (Piegl and Tiller, A2.2) over arrays."""
    u = numpy.asarray(knots, dtype=float)
    p = numpy.asarray(ctrl, dtype=float)
    t = numpy.asarray(t, dtype=float)
    n = len(p)
    k = numpy.clip(numpy.searchsorted(u, t, side="right") - 1, degree, n - 1)
    m = len(t)
    basis = numpy.zeros((m, degree + 1))
    basis[:, 0] = 1.0
    left = numpy.zeros((m, degree + 1))
    right = numpy.zeros((m, degree + 1))
    for j in range(1, degree + 1):
        left[:, j] = t - u[k + 1 - j]
        right[:, j] = u[k + j] - t
        saved = numpy.zeros(m)
        for r in range(j):
            denom = right[:, r + 1] + left[:, j - r]
            safe = numpy.where(denom != 0, denom, 1.0)
            temp = numpy.where(denom != 0, basis[:, r] / safe, 0.0)
            basis[:, r] = saved + right[:, r + 1] * temp
            saved = left[:, j - r] * temp
        basis[:, j] = saved
    idx = k[:, None] - degree + numpy.arange(degree + 1)[None, :]
    if weights is not None:
        w = numpy.asarray(weights, dtype=float)[idx] * basis
        return numpy.einsum("mj,mjc->mc", w, p[idx]) / w.sum(axis=1)[:, None]
    return numpy.einsum("mj,mjc->mc", basis, p[idx])


def _uniform_basis(u, n):
    """The segment (m) and the four weights (m x 4) of the uniform cubic
    spline of n poles at u in [0, n - 3]."""
    s = numpy.clip(numpy.floor(u).astype(int), 0, n - 4)
    t = u - s
    t2, t3 = t * t, t * t * t
    b = numpy.stack([(1 - 3 * t + 3 * t2 - t3) / 6, (4 - 6 * t2 + 3 * t3) / 6,
                     (1 + 3 * t + 3 * t2 - 3 * t3) / 6, t3 / 6], axis=1)
    return s, b


def uniform_points(poles, u):
    """The file's spline over poles at the parameters u in [0, n - 3]."""
    p = numpy.asarray(poles, dtype=float)
    s, b = _uniform_basis(numpy.asarray(u, dtype=float), len(p))
    idx = s[:, None] + numpy.arange(4)[None, :]
    return numpy.einsum("mj,mjc->mc", b, p[idx])


def _project(poles, u, points):
    """u moved by one Newton step towards the foot of each point on the
    spline: the parameters of the nearest points, nearly."""
    p = numpy.asarray(poles, dtype=float)
    n = len(p)
    s, b = _uniform_basis(u, n)
    t = u - s
    db = numpy.stack([-(1 - t) ** 2 / 2, -2 * t + 1.5 * t * t, 0.5 + t - 1.5 * t * t, t * t / 2], axis=1)
    idx = s[:, None] + numpy.arange(4)[None, :]
    at = numpy.einsum("mj,mjc->mc", b, p[idx])
    d = numpy.einsum("mj,mjc->mc", db, p[idx])
    dd = numpy.einsum("mc,mc->m", d, d)
    step = numpy.where(dd > 0, numpy.einsum("mc,mc->m", points - at, d) / numpy.where(dd > 0, dd, 1.0), 0.0)
    return numpy.clip(u + numpy.clip(step, -0.5, 0.5), 0.0, n - 3)


def _fit(points, u, n):
    """The n poles whose uniform spline at u is nearest (least squares) to
    points: the normal equations, a band of width 7, solved densely (n is at
    most FIT_POLES)."""
    s, b = _uniform_basis(u, n)
    rows = (s[:, None] + numpy.arange(4)[None, :])
    ii = numpy.repeat(rows, 4, axis=1).ravel()
    jj = numpy.tile(rows, (1, 4)).ravel()
    vv = (b[:, :, None] * b[:, None, :]).reshape(len(u), 16).ravel()
    ata = numpy.bincount(ii * n + jj, weights=vv, minlength=n * n).reshape(n, n)
    atb = numpy.stack([numpy.bincount(rows.ravel(), weights=(b * points[:, c][:, None]).ravel(), minlength=n)
                       for c in range(3)], axis=1)
    ata += numpy.eye(n) * 1e-14 * numpy.trace(ata) / n  # poles no sample reaches stay finite
    return numpy.linalg.solve(ata, atb)


def _is_uniform(ks):
    d = [b - a for a, b in zip(ks, ks[1:])]
    return bool(d) and d[0] > 0 and all(abs(x - d[0]) <= 1e-9 * abs(d[0]) for x in d)


def unclamp(q):
    """The poles of the uniform cubic spline whose curve is the clamped
    uniform cubic spline over q (knots 0, 0, 0, 0, 1, ..., k, k, k, k).

    Over knots 0 1 2 3 4 ... the uniform spline's pole i is the blossom
    f(i+1, i+2, i+3); clamping at 3 (the knot inserted twice) gives the
    poles f(3,3,3), f(3,3,4), f(3,4,5), ...: the first two change, the third
    is the uniform one. So p2 = q2, p1 = (3 q1 - q2) / 2 and p0 = 6 q0 -
    4 p1 - p2, and the mirror of it at the other end. Four poles are one
    Bezier segment, whose inner points are (2 p1 + p2) / 3 and (p1 + 2 p2) / 3."""
    q = numpy.asarray(q, dtype=float)
    p = q.copy()
    n = len(q)
    if n == 4:
        p1, p2 = 2 * q[1] - q[2], 2 * q[2] - q[1]
        p[0], p[1], p[2], p[3] = 6 * q[0] - 4 * p1 - p2, p1, p2, 6 * q[3] - p1 - 4 * p2
        return p
    for a, b, c in ((0, 1, 2), (n - 1, n - 2, n - 3)):
        p1 = (3 * q[b] - q[c]) / 2
        p[a], p[b] = 6 * q[a] - 4 * p1 - q[c], p1
    return p


def _max_gap(poles, u, points):
    return float(numpy.max(numpy.linalg.norm(uniform_points(poles, u) - points, axis=1)))


def convert(bs, tolerance, spend=None):
    """A Result for ezdxf's construction tool bs of a SPLINE (or a hatch's
    spline edge); raises ValueError for a spline of no extent. spend(k), when
    given, is told of every k points of the curve evaluated or fitted (and
    may raise to stop the work)."""
    if spend is None:
        spend = _spend_nothing
    knots = [float(k) for k in bs.knots()]
    degree = int(bs.degree)
    ctrl = numpy.array([(float(p[0]), float(p[1]), float(p[2]) if len(p) > 2 else 0.0)
                        for p in bs.control_points], dtype=float)
    weights = [float(w) for w in bs.weights()] if bs.is_rational else []
    rational = bool(weights) and any(abs(w - weights[0]) > 1e-12 * abs(weights[0]) for w in weights)
    n = len(ctrl)
    if n < degree + 1 or len(knots) != n + degree + 1:
        raise ValueError("%d knots for %d poles of degree %d" % (len(knots), n, degree))
    lo, hi = knots[degree], knots[n]
    if not hi > lo:
        raise ValueError("a spline of no extent")
    w = numpy.array(weights) if rational else None
    scale = max(1.0, float(numpy.max(numpy.abs(ctrl))))
    spans = max(1, len(set(knots[degree:n + 1])) - 1)

    def curve(t):
        spend(len(t))
        return nurbs_points(knots, degree, ctrl, w, t)

    if degree == 3 and not rational and 4 <= n <= MAX_POLES:
        poles = None
        if _is_uniform(knots):  # unclamped uniform: the file's own spline
            poles = ctrl
        elif (len(set(knots[:4])) == 1 and len(set(knots[-4:])) == 1 and _is_uniform(knots[3:n + 1])):
            poles = unclamp(ctrl)
        if poles is not None:
            m = 8 * (n - 3) + 1
            f = numpy.linspace(0.0, 1.0, m)
            gap = _max_gap(poles, f * (n - 3), curve(lo + (hi - lo) * f))
            if gap <= EXACT * scale:
                return Result("exact", poles=poles, error=gap)
    # Anything else: dense samples of the curve, placed on the uniform
    # spline by their parameter, fitted, the parameters moved to the feet
    # of the samples on the fit and fitted again: as few poles as
    # keep every sample within the tolerance of the fit.
    tolerance = max(float(tolerance), EXACT * scale)
    m = max(513, min(16 * FIT_POLES + 1, 32 * spans + 1))
    t = numpy.linspace(lo, hi, m)
    # Put samples on every knot, so that a corner is sampled where it is.
    t = numpy.unique(numpy.concatenate([t, [k for k in knots if lo <= k <= hi]]))
    pts = curve(t)
    if not float(numpy.max(numpy.linalg.norm(pts - pts[0], axis=1))) > 0:
        raise ValueError("a spline of no length")
    frac = (t - lo) / (hi - lo)
    count = max(4, spans + 3)
    while count <= FIT_POLES:
        if 16 * (count - 3) > len(t):  # too few samples for the poles: twice as many
            t = numpy.unique(numpy.concatenate([t, (t[1:] + t[:-1]) / 2]))
            pts, frac = curve(t), (t - lo) / (hi - lo)
        u = frac * (count - 3)
        for _ in range(2):  # a second fit over the moved parameters only where the first is not close enough
            spend(len(pts))
            poles = _fit(pts, u, count)
            u = _project(poles, u, pts)
            gap = _max_gap(poles, u, pts)
            if gap <= tolerance and numpy.all(numpy.isfinite(poles)):
                return Result("fitted", poles=poles, error=gap)
        # Twice the spans, or more where the gap asks for more: a cubic
        # fit's gap falls as the fourth power of its spans' length.
        need = 3 + math.ceil(1.2 * (count - 3) * (gap / tolerance) ** 0.25) if math.isfinite(gap) else 0
        count = max(2 * count - 3, need)
    # Its polyline at the tolerance: ezdxf's adaptive flattening.
    points = [(float(v[0]), float(v[1]), float(v[2])) for v in bs.flattening(tolerance, segments=4)]
    return Result("polyline", points=points, error=tolerance)

