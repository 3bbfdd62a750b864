// drawing.h -- element builders shared by the creation, save and memory
// benchmarks. They call the exports only, as a host does: create the
// element, then name it with DB_Build_Attrib when `attrib` is set.
#ifndef GEOEXPORT_BENCH_DRAWING_H
#define GEOEXPORT_BENCH_DRAWING_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "geoexport.h"

namespace bench {

constexpr int16_t kPoint = GEO_TYPE_POINT, kSegment = GEO_TYPE_SEGMENT, kCircle = GEO_TYPE_CIRCLE,
                  kArc = GEO_TYPE_ARC, kSpline = GEO_TYPE_SPLINE, kModel = GEO_TYPE_MODEL,
                  kProfile = GEO_TYPE_PROFILE, kText = GEO_TYPE_TEXT, kDimension = GEO_TYPE_DIMENSION,
                  kFamily = GEO_TYPE_FAMILY, kGroup = GEO_TYPE_GROUP;

constexpr char kShortText[] = "Label";
constexpr int kSplinePoles = 64;
constexpr int kMembers = 4;  // members of each profile, family and group

// A fresh database as every iteration starts it.
inline void Open_Database() {
    new_zarn_db(0);
    DB_Init_Default_Attrib();
}

// The plane of a 3D arc: tilted 30 degrees about the world X axis. Columns
// are the plane's X axis, Y axis and normal.
struct Orientation {
    double m[9];
};

inline Orientation Identity_Orientation() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

inline Orientation Tilted_Orientation() {
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    return {{1, 0, 0, 0, c, -s, 0, s, c}};
}

// The attribute block a host hands to the spline creator (which copies it).
inline ElementAttributes Host_Attributes() {
    ElementAttributes a;
    std::memset(&a, 0, sizeof a);
    a.attr_flags = (1u << GEO_ATTR_STATUS_SHIFT) | (2u << GEO_ATTR_USER_CODE_4_SHIFT);
    a.model = -1;
    return a;
}

inline void Name(int16_t type, int32_t index, bool attrib) {
    if (attrib) DB_Build_Attrib(type, index);
}

inline void Add_Point(int64_t k, bool attrib) {
    const double x = static_cast<double>(k);
    Name(kPoint, DB_Create_Point_Tmp(x, 0.5 * x, 1.0), attrib);
}

inline void Add_Segment(int64_t k, bool attrib) {
    const double x = static_cast<double>(k);
    Name(kSegment, DB_Create_Segment_Tmp(x, 0, 0, x + 1, 2, 0), attrib);
}

inline void Add_Circle(int64_t k, bool attrib) {
    const double x = static_cast<double>(k);
    Name(kCircle, DB_Create_Circle_3d_Tmp(x, x, 0, 1.5, 0, 0, 1), attrib);
}

inline void Add_Arc(int64_t k, const Orientation &o, bool attrib) {
    const double x = static_cast<double>(k);
    Name(kArc, DB_Create_Arc_3d_Tmp(x, 1, 2, 2.0, o.m, 0.1, 1.6, 0), attrib);
}

inline void Add_Text(int64_t k, bool attrib) {
    const double position[3] = {static_cast<double>(k), 1, 0};
    static const double x_axis[3] = {1, 0, 0};
    static const double y_axis[3] = {0, 1, 0};
    Name(kText, DB_Create_Text_Tmp(position, x_axis, y_axis, kShortText, 2.5), attrib);
}

inline int32_t Create_Poles(int64_t k) {
    int32_t first = -1;
    for (int p = 0; p < kSplinePoles; ++p) {
        const double xyz[3] = {static_cast<double>(k) + p, std::sin(0.1 * p), 0.01 * p};
        const int32_t index = db_Create_Pole_C_Tmp(xyz);
        if (p == 0) first = index;
    }
    return first;
}

// Poles first, consecutively, then the spline over them.
inline void Add_Spline(int64_t k, const ElementAttributes &attributes) {
    const int32_t first = Create_Poles(k);
    db_Create_C_Spline_Tmp(1, kSplinePoles, first, -1, &attributes);
}

// Members k..k+3 of a pool of `pool` segments and `pool` arcs, alternating.
inline void Pool_Members(int64_t k, int32_t pool, ElementRef *refs) {
    for (int m = 0; m < kMembers; ++m) {
        refs[m].type = (m % 2 == 0) ? kSegment : kArc;
        refs[m].index = static_cast<int32_t>((k + m) % pool);
    }
}

inline void Add_Profile(int64_t k, int32_t pool, bool attrib) {
    ElementRef refs[kMembers];
    Pool_Members(k, pool, refs);
    Name(kProfile, DB_Create_Profile_Tmp(1, kMembers, refs, -5, 0, -4.5, 0, 0, 0, 10, 5, 0, 1, 1, 0.5, 1, 0),
         attrib);
}

inline void Add_Group(int64_t k, int32_t pool, bool attrib) {
    ElementRef refs[kMembers];
    Pool_Members(k, pool, refs);
    Name(kGroup, DB_Create_Group_Tmp(kMembers, refs), attrib);
}

inline void Add_Family(int64_t k, int32_t pool, bool attrib) {
    int32_t indices[kMembers];
    for (int m = 0; m < kMembers; ++m) indices[m] = static_cast<int32_t>((k + m) % pool);
    Name(kFamily, DB_Create_Family_Tmp(kSegment, kMembers, indices), attrib);
}

inline void Add_Dimension(int64_t k, int32_t pool, bool attrib) {
    const ElementRef refs[2] = {{kSegment, static_cast<int32_t>(k % pool)},
                                {kSegment, static_cast<int32_t>((k + 1) % pool)}};
    Name(kDimension, DB_Create_Dimension_Tmp(0, 0, 2, refs, 0, 0, 10, 0, 0, 5, 10, 5, 5, 6, 2.5, 3, 0.3, 2),
         attrib);
}

// A pool of `pool` segments and `pool` arcs for the composites to refer to.
inline void Create_Member_Pool(int32_t pool) {
    const Orientation o = Identity_Orientation();
    for (int32_t k = 0; k < pool; ++k) {
        Add_Segment(k, true);
        Add_Arc(k, o, true);
    }
}

// ---- The mixed drawing --------------------------------------------------

// One round of the mixed drawing: 2000 elements (poles counted); 500 rounds
// make 10^6. Composites refer to segments and arcs already created.
struct MixedRound {
    int points = 420, segments = 400, circles = 200, arcs_2d = 150, arcs_3d = 150, texts = 200,
        dimensions = 100, profiles = 100, families = 40, groups = 40, splines = 3, models = 5;
    int Poles() const { return splines * kSplinePoles; }
    int Elements() const {
        return points + segments + circles + arcs_2d + arcs_3d + texts + dimensions + profiles + families +
               groups + splines + Poles() + models;
    }
};
constexpr int kMixedRounds = 500;

// Builds the mixed drawing, round by round, named as a host names it, and
// confirms it. Returns the number of elements created (poles included).
inline int64_t Build_Mixed_Drawing(int rounds = kMixedRounds) {
    const MixedRound r;
    const Orientation flat = Identity_Orientation(), tilted = Tilted_Orientation();
    const ElementAttributes spline_attributes = Host_Attributes();
    Mat4 placement;
    Mat4_Set_Ident(placement);
    int64_t point = 0, segment = 0, circle = 0, arc = 0, text = 0, composite = 0, spline = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < r.points; ++i) Add_Point(point++, true);
        for (int i = 0; i < r.segments; ++i) Add_Segment(segment++, true);
        for (int i = 0; i < r.circles; ++i) Add_Circle(circle++, true);
        for (int i = 0; i < r.arcs_2d; ++i) Add_Arc(arc++, flat, true);
        for (int i = 0; i < r.arcs_3d; ++i) Add_Arc(arc++, tilted, true);
        for (int i = 0; i < r.texts; ++i) Add_Text(text++, true);
        // The segments and arcs created so far (at least 300 of each).
        const int32_t pool = static_cast<int32_t>(arc < segment ? arc : segment);
        for (int i = 0; i < r.dimensions; ++i) Add_Dimension(composite++, pool, true);
        for (int i = 0; i < r.profiles; ++i) Add_Profile(composite++, pool, true);
        for (int i = 0; i < r.families; ++i) Add_Family(composite++, pool, true);
        for (int i = 0; i < r.groups; ++i) Add_Group(composite++, pool, true);
        for (int i = 0; i < r.splines; ++i) Add_Spline(spline++, spline_attributes);
        for (int i = 0; i < r.models; ++i) {
            placement[3] = static_cast<double>(round);
            placement[7] = static_cast<double>(i);
            Name(kModel, DB_Create_Model_Tmp(placement, -1), true);
        }
    }
    DB_Confirm_All_Tmp();
    return static_cast<int64_t>(rounds) * r.Elements();
}

}  // namespace bench

#endif
