// Planar arc geometry; see arc.h.
#include "geom/arc.h"

#include <cfloat>
#include <cmath>

#include "geom/vector.h"

// Beyond this many turns an angle is first brought near one turn by fmod.
static constexpr double kLongestStepped = 1024.0 * kTwoPi;

void Angle_Normalize(double *a) {
    // Whole turns are added or taken one at a time, which keeps the bits of
    // every ordinary angle. An infinite angle, or one so large that a turn no
    // longer changes it, would never finish: it is reduced by fmod first
    // (an infinite one becomes NaN, which the loops leave alone).
    if (!(std::fabs(*a) <= kLongestStepped)) *a = std::fmod(*a, kTwoPi);
    while (*a < 0.0) *a += kTwoPi;
    while (*a > kTwoPi) *a -= kTwoPi;
}

// Polar angle of (x, y) about (cx, cy), in [0, 2*pi).
static double Point_Angle(double cx, double cy, double x, double y) {
    double angle;
    if (Tol_Equal(x, cx)) {
        // Straight above or below the centre: atan2 would be at the mercy of
        // a tiny x offset, so take the exact quarter turn.
        angle = (y - cy > 0.0) ? kHalfPi : -kHalfPi;
    } else {
        angle = std::atan2(y - cy, x - cx);
    }
    if (angle < 0.0) angle += kTwoPi;
    return angle;
}

void Arc_Point_Angles(double cx, double cy, double x1, double y1, double x2, double y2, double *a1,
                      double *a2) {
    *a1 = Point_Angle(cx, cy, x1, y1);
    *a2 = Point_Angle(cx, cy, x2, y2);
}

void Arc_End_Points(double cx, double cy, double r, double a1, double a2, double *x1, double *y1, double *x2,
                    double *y2) {
    const double radius = std::fabs(r);  // the sign is the sense, not a size
    *x1 = radius * std::cos(a1) + cx;
    *y1 = radius * std::sin(a1) + cy;
    *x2 = radius * std::cos(a2) + cx;
    *y2 = radius * std::sin(a2) + cy;
}

// The length of (x, y): the square root of the sum of squares where that
// sum is a normal number, as it is for every drawing's coordinates, which
// differs from hypot by an ulp at most and costs a fraction of it (the
// 32-bit C runtime's hypot takes some 70 ns); hypot itself where the squares
// would overflow or lose bits below the normal range.
static double Length_2d(double x, double y) {
    const double squares = x * x + y * y;
    if (squares >= DBL_MIN && squares <= DBL_MAX) return std::sqrt(squares);
    return std::hypot(x, y);
}

short Arc_Side_Test_Ends(double px, double py, double sx, double sy, double ex, double ey, double r) {
    double ux = px - sx, uy = py - sy;  // start to P
    double vx = ex - px, vy = ey - py;  // P to end
    const double lu = Length_2d(ux, uy);
    const double lv = Length_2d(vx, vy);
    if (lu < EqualTolerance || lv < EqualTolerance) return 1;
    ux /= lu;
    uy /= lu;
    vx /= lv;
    vy /= lv;
    const double turn = ux * vy - vx * uy;  // > 0: a left turn at P
    return (r * turn > 0.0) ? 1 : 0;
}

short Arc_Side_Test(double px, double py, double cx, double cy, double a1, double a2, double r) {
    double sx, sy, ex, ey;
    Arc_End_Points(cx, cy, r, a1, a2, &sx, &sy, &ex, &ey);
    return Arc_Side_Test_Ends(px, py, sx, sy, ex, ey, r);
}

void Arc_Mid_Point_Ends(double cx, double cy, double r, double a1, double a2, double sx, double sy, double ex,
                        double ey, double *mx, double *my) {
    const double radius = std::fabs(r);
    double m = (a1 + a2) / 2.0;
    *mx = cx + radius * std::cos(m);
    *my = cy + radius * std::sin(m);
    if (Arc_Side_Test_Ends(*mx, *my, sx, sy, ex, ey, r) == 0) {
        // The bisector points into the part of the circle the arc leaves out.
        m += kPi;
        *mx = cx + radius * std::cos(m);
        *my = cy + radius * std::sin(m);
    }
}

void Arc_Mid_Point(double cx, double cy, double r, double a1, double a2, double *mx, double *my) {
    double sx, sy, ex, ey;
    Arc_End_Points(cx, cy, r, a1, a2, &sx, &sy, &ex, &ey);
    Arc_Mid_Point_Ends(cx, cy, r, a1, a2, sx, sy, ex, ey, mx, my);
}

short Angle_In_Sweep(double px, double py, double cx, double cy, double a1, double a2, double r) {
    if (r < 0.0) {
        // A clockwise arc from a1 to a2 sweeps counter-clockwise from a2 to a1.
        const double t = a1;
        a1 = a2;
        a2 = t;
    }
    if (Tol_Equal(cx, px) && Tol_Equal(cy, py)) return 1;
    double g = Direction_Angle(py - cy, px - cx);
    if (a1 < 0.0) a1 += kTwoPi;
    if (a2 < 0.0) a2 += kTwoPi;
    if (a1 > a2) {
        // The sweep crosses the angle 0: carry its end, and a direction just
        // past 0, into the next turn.
        if (a2 + AngleTolerance > g) g += kTwoPi;
        a2 += kTwoPi;
    }
    if (g < 0.0 || g < a1 - AngleTolerance) g += kTwoPi;
    return (a1 - AngleTolerance <= g && g <= a2 + AngleTolerance) ? 1 : 0;
}
