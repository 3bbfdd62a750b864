// arc.h -- planar circular-arc geometry in an arc's own plane.
#ifndef GEOEXPORT_GEOM_ARC_H
#define GEOEXPORT_GEOM_ARC_H

// An arc is given by its centre (cx, cy), a signed radius r and the angles
// a1 (start) and a2 (end), radians counter-clockwise from the plane's X axis.
// |r| is the radius; r > 0 runs counter-clockwise from a1 to a2, r < 0
// clockwise, which is the same point set as counter-clockwise from a2 to a1.

// Brings *a into [0, 2*pi] by whole turns; exactly 2*pi stays 2*pi.
void Angle_Normalize(double *a);

// *a1 and *a2 := the polar angles, in [0, 2*pi), of (x1, y1) and (x2, y2)
// about (cx, cy). A point within EqualTolerance of the centre's x is taken
// as straight above (pi/2) or else below (3*pi/2).
void Arc_Point_Angles(double cx, double cy, double x1, double y1, double x2, double y2, double *a1,
                      double *a2);

// The points at angles a1 and a2 on radius |r| about (cx, cy).
void Arc_End_Points(double cx, double cy, double r, double a1, double a2, double *x1, double *y1, double *x2,
                    double *y2);

// The point half way along the arc, whatever the order of a1 and a2, the
// sense, and whether the arc crosses the angle 0.
void Arc_Mid_Point(double cx, double cy, double r, double a1, double a2, double *mx, double *my);

// Arc_Mid_Point given the end points (sx, sy) and (ex, ey) that
// Arc_End_Points(cx, cy, r, a1, a2, ...) returns, so that a caller which has
// them already does not compute them twice. The same bits.
void Arc_Mid_Point_Ends(double cx, double cy, double r, double a1, double a2, double sx, double sy, double ex,
                        double ey, double *mx, double *my);

// 1 when P, a point of the arc's circle, lies on the arc rather than on the
// rest of the circle: within EqualTolerance of an end point, or on the side
// the sense turns to going from the start through P to the end. Else 0.
short Arc_Side_Test(double px, double py, double cx, double cy, double a1, double a2, double r);

// Arc_Side_Test given the arc's end points (sx, sy) and (ex, ey) as
// Arc_End_Points returns them.
short Arc_Side_Test_Ends(double px, double py, double sx, double sy, double ex, double ey, double r);

// 1 when the direction from the centre to P lies within the arc's sweep,
// with AngleTolerance of slack at both ends, or when P is at the centre.
short Angle_In_Sweep(double px, double py, double cx, double cy, double a1, double a2, double r);

#endif  // GEOEXPORT_GEOM_ARC_H
