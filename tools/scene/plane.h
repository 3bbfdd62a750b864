// plane.h -- points of the view's plane, and the points that bound its arcs
// and elliptic arcs: what the scene, the SVG and the canvas viewer's packer
// share, so that all of them take a drawing's extent alike.
#ifndef GEOEXPORT_TOOLS_SCENE_PLANE_H
#define GEOEXPORT_TOOLS_SCENE_PLANE_H

#include <cmath>

#include "space.h"

namespace scene {

struct P2 {
    double x, y;
};
inline P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
inline P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
inline P2 operator*(double k, P2 a) { return {k * a.x, k * a.y}; }
inline double Dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
inline double Cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
inline double Length(P2 a) { return std::hypot(a.x, a.y); }

// Whether angle t lies on the arc from a0 over sweep.
inline bool On_Sweep(double t, double a0, double sweep) {
    if (std::fabs(sweep) >= geofmt::kTwoPi) return true;
    double d = std::fmod((sweep >= 0 ? t - a0 : a0 - t), geofmt::kTwoPi);
    if (d < 0) d += geofmt::kTwoPi;
    return d <= std::fabs(sweep);
}

// Calls at(point) with the points that bound the circular arc about c of
// radius r from angle a0 over sweep: its ends and the extremes it reaches.
template <typename At>
void Arc_Bounds(P2 c, double r, double a0, double sweep, const At &at) {
    at(c + r * P2{std::cos(a0), std::sin(a0)});
    at(c + r * P2{std::cos(a0 + sweep), std::sin(a0 + sweep)});
    for (int q = 0; q < 4; ++q) {
        const double t = q * geofmt::kPi / 2;
        if (On_Sweep(t, a0, sweep)) at(c + r * P2{std::cos(t), std::sin(t)});
    }
}

// The same for the elliptic arc c + cos(t) a + sin(t) b, t from a0 over
// sweep.
template <typename At>
void Ellipse_Bounds(P2 c, P2 a, P2 b, double a0, double sweep, const At &at) {
    const auto point = [&](double t) { return c + std::cos(t) * a + std::sin(t) * b; };
    at(point(a0));
    at(point(a0 + sweep));
    // x and y are extreme where their derivative is 0.
    for (const double t0 : {std::atan2(b.x, a.x), std::atan2(b.y, a.y)}) {
        for (const double t : {t0, t0 + geofmt::kPi}) {
            if (On_Sweep(t, a0, sweep)) at(point(t));
        }
    }
}

}  // namespace scene

#endif
