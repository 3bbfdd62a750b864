// derived.h -- the fair baseline of creation: a host's own store of the
// drawing (baselines.h, HostStore, into memory already present) whose
// records also hold every field the library's creators derive, worked out
// the plain way, with the maths library's calls:
//
//   segment    its length (sqrt);
//   arc        its angles brought into [0, 2pi], whether its plane is the
//              world's, its end points and its middle in the world (cos and
//              sin of both ends and of the bisector, the plane's matrix);
//   text       the axis code of its plane (a cross product);
//   dimension  the box of its members, and each member marked as measured
//              in its attribute block;
//   profile,   the box of their members: a segment's ends, an arc's ends and
//   group,     the points where it reaches its extremes along each world
//   family     axis inside its sweep (the quarter turns in a world plane,
//              atan2 of the plane's axes otherwise);
//   spline     the box of its curve (the knots, and the roots of each
//              segment's derivative, sqrt).
//
// Points, circles, poles and models keep what they are given (a model also
// gets its total frame and its inverse in the library: the drawing's
// models have no parent and the identity's rotation, 5 in 2000 elements,
// and are copied here as they are). The records have the library's record
// sizes and their own layouts; a text's string goes to the shared array of
// characters, not to a heap block of its own. What is left of the ratio of
// the library to this baseline is what its way of storing costs: its
// tables, its attribute and trace machinery, a heap block per member list
// and string, the tolerances and the exact bits its maths keeps.
#ifndef GEOEXPORT_BENCH_FAIR_DERIVED_H
#define GEOEXPORT_BENCH_FAIR_DERIVED_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "baselines.h"

namespace bench {
namespace fair {

constexpr double kTurn = 6.283185307179586, kHalfTurn = 3.141592653589793;

// A box in doubles while it grows, stored as floats as the library's are.
struct Box {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    void Add(double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            if (p[i] < lo[i]) lo[i] = p[i];
            if (p[i] > hi[i]) hi[i] = p[i];
        }
    }
    void Store(float (&out)[6]) const {
        for (int i = 0; i < 3; ++i) {
            out[i] = static_cast<float>(lo[i]);
            out[3 + i] = static_cast<float>(hi[i]);
        }
    }
};

struct Segment {
    uint32_t attr_index, unused;
    double start[3], end[3], length;
};

struct Arc {
    uint32_t attr_index, unused;
    double centre[3], radius, m[9], start_angle, end_angle;
    double start_point[3], end_point[3];
    float mid_point[3];
    uint8_t is_3d;
};

struct Text {
    uint32_t attr_index, offset;
    float position[3], x_axis[3], y_axis[3], height;
    int16_t plane;
};

struct Dimension {
    uint32_t attr_index, first_member;
    float geom[8], x, y, h, arrows_length, arrows_angle, extents[6];
    uint16_t nb;
    int8_t kind, is_extern, nb_decimal;
};

struct Profile {
    uint32_t attr_index, first_member;
    double values[15];
    float extents[6];
    uint16_t nb;
    int8_t kind, flags;
};

struct Group {
    uint32_t attr_index, first_member;
    float extents[6];
    uint16_t nb;
};

struct Family {
    uint32_t attr_index, first_index;
    int16_t member_type;
    uint16_t nb;
    float extents[6];
};

struct Spline {
    uint32_t attr_index, first_pole;
    int8_t type;
    int16_t nb_pts;
    int32_t point_index;
    float extents[6];
};

static_assert(sizeof(Segment) <= kSegmentBytes && sizeof(Arc) <= kArcBytes && sizeof(Text) <= kTextBytes &&
                  sizeof(Dimension) <= kDimensionBytes && sizeof(Profile) <= kProfileBytes &&
                  sizeof(Group) <= kCollectionBytes && sizeof(Family) <= kCollectionBytes &&
                  sizeof(Spline) <= kSplineBytes,
              "each record within the library's record size on this target");

// A cleared record of table, typed.
template <typename R>
R *New_Record(RecordArray &table) {
    void *slot = table.Append();
    std::memset(slot, 0, table.Record_Bytes());
    return static_cast<R *>(slot);
}

template <typename R>
const R &Record_At(const RecordArray &table, int32_t index) {
    return *reinterpret_cast<const R *>(static_cast<const uint8_t *>(table.Data()) +
                                        static_cast<size_t>(index) * table.Record_Bytes());
}

inline void Normalize(double *a) {
    if (*a < 0.0 || *a > kTurn) {
        *a = std::fmod(*a, kTurn);
        if (*a < 0.0) *a += kTurn;
    }
}

// The world point of (u, v) in the arc's plane.
inline void Plane_Point(const Arc &a, double u, double v, double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a.centre[i] + a.m[3 * i] * u + a.m[3 * i + 1] * v;
}

// Whether angle t lies in the arc's counter-clockwise sweep.
inline bool In_Sweep(const Arc &a, double t) {
    double d = t - a.start_angle, sweep = a.end_angle - a.start_angle;
    while (d < 0.0) d += kTurn;
    while (d > kTurn) d -= kTurn;
    if (sweep < 0.0) sweep += kTurn;
    return d <= sweep;
}

inline void Add_Segment_Box(Box *box, const Segment &s) {
    box->Add(s.start[0], s.start[1], s.start[2]);
    box->Add(s.end[0], s.end[1], s.end[2]);
}

inline void Add_Arc_Box(Box *box, const Arc &a) {
    box->Add(a.start_point[0], a.start_point[1], a.start_point[2]);
    box->Add(a.end_point[0], a.end_point[1], a.end_point[2]);
    const double r = std::fabs(a.radius);
    if (a.is_3d == 0) {
        static const double kQuarters[4][3] = {
            {0, 1, 0}, {0.5 * kHalfTurn, 0, 1}, {kHalfTurn, -1, 0}, {1.5 * kHalfTurn, 0, -1}};
        for (const auto &q : kQuarters) {
            if (In_Sweep(a, q[0])) box->Add(a.centre[0] + r * q[1], a.centre[1] + r * q[2], a.centre[2]);
        }
        return;
    }
    // Along world axis i the circle reaches its extremes where the plane's
    // direction (cos t, sin t) is along the axis's row of the matrix.
    for (int i = 0; i < 3; ++i) {
        double t = std::atan2(a.m[3 * i + 1], a.m[3 * i]);
        for (int j = 0; j < 2; ++j, t += kHalfTurn) {
            if (t < 0.0) t += kTurn;
            if (!In_Sweep(a, t)) continue;
            double p[3];
            Plane_Point(a, r * std::cos(t), r * std::sin(t), p);
            box->Add(p[0], p[1], p[2]);
        }
    }
}

inline void Add_Member_Box(const HostStore &s, Box *box, const ElementRef &ref) {
    if (ref.type == kSegment) Add_Segment_Box(box, Record_At<Segment>(s.segments, ref.index));
    if (ref.type == kArc) Add_Arc_Box(box, Record_At<Arc>(s.arcs, ref.index));
}

// ---- One append per element builder of drawing.h, with the same inputs.

inline void Append_Segment(HostStore &s, int64_t k) {
    const double x = static_cast<double>(k);
    auto *r = New_Record<Segment>(s.segments);
    r->attr_index = s.Add_Attributes("SEG", s.segments.Count());
    const double v[6] = {x, 0, 0, x + 1, 2, 0};
    std::memcpy(r->start, v, sizeof r->start);
    std::memcpy(r->end, v + 3, sizeof r->end);
    const double dx = r->end[0] - r->start[0], dy = r->end[1] - r->start[1], dz = r->end[2] - r->start[2];
    r->length = std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline void Append_Arc(HostStore &s, int64_t k, const Orientation &o) {
    auto *r = New_Record<Arc>(s.arcs);
    r->attr_index = s.Add_Attributes("ARC", s.arcs.Count());
    const double centre[3] = {static_cast<double>(k), 1, 2};
    std::memcpy(r->centre, centre, sizeof centre);
    r->radius = 2.0;
    std::memcpy(r->m, o.m, sizeof o.m);
    r->start_angle = 0.1;
    r->end_angle = 1.6;
    Normalize(&r->start_angle);
    Normalize(&r->end_angle);
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    r->is_3d = std::memcmp(r->m, kIdentity, sizeof kIdentity) != 0 ? 1 : 0;
    const double radius = std::fabs(r->radius);
    Plane_Point(*r, radius * std::cos(r->start_angle), radius * std::sin(r->start_angle), r->start_point);
    Plane_Point(*r, radius * std::cos(r->end_angle), radius * std::sin(r->end_angle), r->end_point);
    double end = r->end_angle;
    if (end < r->start_angle) end += kTurn;
    const double mid = 0.5 * (r->start_angle + end);
    double m[3];
    Plane_Point(*r, radius * std::cos(mid), radius * std::sin(mid), m);
    for (int i = 0; i < 3; ++i) r->mid_point[i] = static_cast<float>(m[i]);
}

inline void Append_Text(HostStore &s, int64_t k) {
    const double position[3] = {static_cast<double>(k), 1, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    auto *r = New_Record<Text>(s.texts);
    r->attr_index = s.Add_Attributes("TEXT", s.texts.Count());
    r->offset = s.chars.Count();
    std::memcpy(s.chars.Append(sizeof kShortText), kShortText, sizeof kShortText);
    for (int i = 0; i < 3; ++i) {
        r->position[i] = static_cast<float>(position[i]);
        r->x_axis[i] = static_cast<float>(u[i]);
        r->y_axis[i] = static_cast<float>(v[i]);
    }
    r->height = 2.5f;
    // The first world axis both directions are across, signed by the normal.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int i = 0; i < 3; ++i) {
        if (u[i] == 0.0 && v[i] == 0.0) {
            r->plane = static_cast<int16_t>(n[i] >= 0.0 ? i + 1 : -(i + 1));
            break;
        }
    }
}

inline void Append_Dimension(HostStore &s, int64_t k, int32_t pool) {
    const ElementRef refs[2] = {{kSegment, static_cast<int32_t>(k % pool)},
                                {kSegment, static_cast<int32_t>((k + 1) % pool)}};
    auto *r = New_Record<Dimension>(s.dimensions);
    r->attr_index = s.Add_Attributes("DIM", s.dimensions.Count());
    r->first_member = s.Add_Members(refs, 2);
    r->nb = 2;
    Box box;
    for (const ElementRef &ref : refs) {
        const Segment &member = Record_At<Segment>(s.segments, ref.index);
        Add_Segment_Box(&box, member);
        auto *block = static_cast<ElementAttributes *>(s.attributes.Data()) + member.attr_index;
        block->attr_flags = (block->attr_flags & ~(GEO_ATTR_PHYS_DEP_MASK | GEO_ATTR_STATUS_MASK)) |
                            (1u << GEO_ATTR_PHYS_DEP_SHIFT) | (GEO_STATUS_NORMAL << GEO_ATTR_STATUS_SHIFT);
    }
    box.Store(r->extents);
    const double geom[8] = {0, 0, 10, 0, 0, 5, 10, 5};
    for (int i = 0; i < 8; ++i) r->geom[i] = static_cast<float>(geom[i]);
    r->x = 5;
    r->y = 6;
    r->h = 2.5f;
    r->arrows_length = 3;
    r->arrows_angle = 0.3f;
    r->nb_decimal = 2;
}

inline void Append_Profile(HostStore &s, int64_t k, int32_t pool) {
    ElementRef refs[kMembers];
    Pool_Members(k, pool, refs);
    auto *r = New_Record<Profile>(s.profiles);
    r->attr_index = s.Add_Attributes("PF", s.profiles.Count());
    r->first_member = s.Add_Members(refs, kMembers);
    r->nb = kMembers;
    Box box;
    for (const ElementRef &ref : refs) Add_Member_Box(s, &box, ref);
    box.Store(r->extents);
    const double v[15] = {-5, 0, -4.5, 0, 0, 0, 0, 0, 1, 10, 5, 0, 1, 1, 0.5};
    std::memcpy(r->values, v, sizeof v);
    r->kind = 1;
    r->flags = 1;
}

inline void Append_Group(HostStore &s, int64_t k, int32_t pool) {
    ElementRef refs[kMembers];
    Pool_Members(k, pool, refs);
    auto *r = New_Record<Group>(s.groups);
    r->attr_index = s.Add_Attributes("GRP", s.groups.Count());
    r->first_member = s.Add_Members(refs, kMembers);
    r->nb = kMembers;
    Box box;
    for (const ElementRef &ref : refs) Add_Member_Box(s, &box, ref);
    box.Store(r->extents);
}

inline void Append_Family(HostStore &s, int64_t k, int32_t pool) {
    auto *r = New_Record<Family>(s.families);
    r->attr_index = s.Add_Attributes("FAM", s.families.Count());
    r->first_index = s.indices.Count();
    auto *indices = static_cast<int32_t *>(s.indices.Append(kMembers));
    Box box;
    for (int m = 0; m < kMembers; ++m) {
        indices[m] = static_cast<int32_t>((k + m) % pool);
        Add_Segment_Box(&box, Record_At<Segment>(s.segments, indices[m]));
    }
    r->member_type = kSegment;
    r->nb = kMembers;
    box.Store(r->extents);
}

// The box of the uniform cubic B-spline over poles p[0..n): its knots
// (the ends and the joints between its segments), then inside each segment
// whose poles are not all in the box already, the points where the
// derivative of a coordinate vanishes.
inline void Spline_Box(const double (*p)[3], int n, Box *box) {
    const auto knot = [p](int k, int j) { return (p[k][j] + 4.0 * p[k + 1][j] + p[k + 2][j]) / 6.0; };
    for (int k = 0; k + 2 < n; ++k) box->Add(knot(k, 0), knot(k, 1), knot(k, 2));
    for (int s = 0; s + 3 < n; ++s) {
        for (int j = 0; j < 3; ++j) {
            const double p0 = p[s][j], p1 = p[s + 1][j], p2 = p[s + 2][j], p3 = p[s + 3][j];
            double &lo = box->lo[j], &hi = box->hi[j];
            if (p0 >= lo && p0 <= hi && p1 >= lo && p1 <= hi && p2 >= lo && p2 <= hi && p3 >= lo && p3 <= hi)
                continue;
            const double a = (p3 - p0) + 3.0 * (p1 - p2), b = (p0 + p2) - 2.0 * p1, c = p2 - p0;
            double roots[2];
            int count = 0;
            if (a != 0.0) {
                const double d = b * b - a * c;
                if (d >= 0.0) {
                    const double q = std::sqrt(d);
                    roots[count++] = (-b + q) / a;
                    roots[count++] = (-b - q) / a;
                }
            } else if (b != 0.0) {
                roots[count++] = -c / (2.0 * b);
            }
            for (int i = 0; i < count; ++i) {
                const double t = roots[i];
                if (!(t > 0.0 && t < 1.0)) continue;
                const double t2 = t * t, t3 = t2 * t;
                const double v = ((1.0 - 3.0 * t + 3.0 * t2 - t3) * p0 + (4.0 - 6.0 * t2 + 3.0 * t3) * p1 +
                                  (1.0 + 3.0 * t + 3.0 * t2 - 3.0 * t3) * p2 + t3 * p3) /
                                 6.0;
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        }
    }
}

inline void Append_Spline(HostStore &s, int64_t k) {
    const uint32_t first = s.poles.Count();
    auto *poles = static_cast<double(*)[3]>(s.poles.Append(kSplinePoles));
    static_assert(kPoleBytes == 3 * sizeof(double), "a pole is its three coordinates");
    for (int p = 0; p < kSplinePoles; ++p) {
        poles[p][0] = static_cast<double>(k) + p;
        poles[p][1] = std::sin(0.1 * p);
        poles[p][2] = 0.01 * p;
    }
    auto *r = New_Record<Spline>(s.splines);
    r->attr_index = s.Add_Attributes(nullptr, 0);
    r->first_pole = first;
    r->type = 1;
    r->nb_pts = kSplinePoles;
    r->point_index = -1;
    Box box;
    Spline_Box(poles, kSplinePoles, &box);
    box.Store(r->extents);
}

// Build_Mixed_Drawing, element for element, with the fields derived.
// Returns the number of elements (poles included).
inline int64_t Append_Mixed_Drawing(HostStore &s, int rounds = kMixedRounds) {
    const MixedRound r;
    const Orientation flat = Identity_Orientation(), tilted = Tilted_Orientation();
    Mat4 placement;
    std::memset(placement, 0, sizeof placement);
    for (int d = 0; d < 4; ++d) placement[5 * d] = 1;
    int64_t point = 0, segment = 0, circle = 0, arc = 0, text = 0, composite = 0, spline = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < r.points; ++i) bench::Append_Point(s, point++);
        for (int i = 0; i < r.segments; ++i) fair::Append_Segment(s, segment++);
        for (int i = 0; i < r.circles; ++i) bench::Append_Circle(s, circle++);
        for (int i = 0; i < r.arcs_2d; ++i) fair::Append_Arc(s, arc++, flat);
        for (int i = 0; i < r.arcs_3d; ++i) fair::Append_Arc(s, arc++, tilted);
        for (int i = 0; i < r.texts; ++i) fair::Append_Text(s, text++);
        const int32_t pool = static_cast<int32_t>(arc < segment ? arc : segment);
        for (int i = 0; i < r.dimensions; ++i) fair::Append_Dimension(s, composite++, pool);
        for (int i = 0; i < r.profiles; ++i) fair::Append_Profile(s, composite++, pool);
        for (int i = 0; i < r.families; ++i) fair::Append_Family(s, composite++, pool);
        for (int i = 0; i < r.groups; ++i) fair::Append_Group(s, composite++, pool);
        for (int i = 0; i < r.splines; ++i) fair::Append_Spline(s, spline++);
        for (int i = 0; i < r.models; ++i) {
            placement[3] = static_cast<double>(round);
            placement[7] = static_cast<double>(i);
            bench::Append_Model(s, placement);
        }
    }
    return static_cast<int64_t>(rounds) * r.Elements();
}

inline int64_t Append_Segments(HostStore &s, int64_t n) {
    for (int64_t k = 0; k < n; ++k) fair::Append_Segment(s, k);
    return s.segments.Count();
}

}  // namespace fair
}  // namespace bench

#endif
