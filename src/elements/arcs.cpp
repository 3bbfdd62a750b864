// arcs.cpp -- circles and circular arcs: creation, file records, and the
// reduction of horizontal 3D arcs to 2D form.
#include "elements/arcs.h"

#include <cmath>
#include <cstring>

#include "db/creation.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"
#include "geom/arc.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

// Beyond this many turns the end is raised with fmod first: whole-turn
// steps would take forever, and never end for an infinite angle.
constexpr double kLongestStepped = 1024.0 * kTwoPi;

// The start into [0, 2pi] and the end kept at the same sweep; the end is
// normalised too except for a full turn, which keeps its 2pi difference.
void Normalize_Angles(double *start, double *end) {
    const double d = *end - *start;
    Angle_Normalize(start);
    *end = *start + d;
    if (!Tol_Equal(std::fabs(d), kTwoPi)) Angle_Normalize(end);
}

bool Is_Full_Turn(double start, double end) { return Tol_Equal(std::fabs(end - start), kTwoPi) != 0; }

// True when Normalize_Angles has nothing to do for these angles: the start
// in [0, 2pi] and the end too, or a full turn from the start. NaN is not.
bool In_Sweep_Form(double start, double end) {
    const auto in_turn = [](double a) { return a >= 0.0 && a <= kTwoPi; };
    return in_turn(start) && (in_turn(end) || Is_Full_Turn(start, end));
}

uint8_t Orientation_Is_3d(const double *m) {
    Mat3 identity;
    Mat3_Set_Ident(identity);
    // Bytewise: a -0.0 where the identity holds 0.0 counts as 3D.
    return std::memcmp(m, identity, sizeof identity) != 0 ? 1 : 0;
}

// A point (u, v) of the arc's plane, carried into the world.
Vect3d Plane_To_World(const ArcRecord &r, double u, double v) {
    const Vect3d plane{u, v, 0.0};
    Vect3d world;
    Mat3_Apply(&world, r.orientation, &plane);
    Vect3d_Add(&world, &r.centre);
    return world;
}

Vect3d World_Mid_Point(const ArcRecord &r, double start, double end) {
    double mx, my;
    Arc_Mid_Point(0.0, 0.0, r.radius, start, end, &mx, &my);
    return Plane_To_World(r, mx, my);
}

// The end points and the middle of the arc from start to end.
void Derive_Points(ArcRecord *r, double start, double end) {
    double sx, sy, ex, ey;
    Arc_End_Points(0.0, 0.0, r->radius, start, end, &sx, &sy, &ex, &ey);
    r->start_point = Plane_To_World(*r, sx, sy);
    r->end_point = Plane_To_World(*r, ex, ey);
    // The middle as World_Mid_Point finds it, from the same end points.
    double mx, my;
    Arc_Mid_Point_Ends(0.0, 0.0, r->radius, start, end, sx, sy, ex, ey, &mx, &my);
    const Vect3d mid = Plane_To_World(*r, mx, my);
    r->mid_point[0] = static_cast<float>(mid.x);
    r->mid_point[1] = static_cast<float>(mid.y);
    r->mid_point[2] = static_cast<float>(mid.z);
}

// Everything an arc derives from its defining fields, which stay as they
// are: a created arc's angles are normalised first, a read arc's are kept
// and its points follow them as Arc_Sweep_Angles gives them.
void Derive_Arc(ArcRecord *r, double start, double end) {
    r->is_3d = Orientation_Is_3d(r->orientation);
    Derive_Points(r, start, end);
}

void Derive_Read_Arc(ArcRecord *r) {
    double start, end;
    Arc_Sweep_Angles(*r, &start, &end);
    Derive_Arc(r, start, end);
}

// end raised by whole turns until it is not below start.
double Raise_To(double end, double start) {
    if (!(start - end <= kLongestStepped)) end = start - std::fmod(start - end, kTwoPi);
    while (end < start) end += kTwoPi;
    return end;
}

}  // namespace

int32_t DB_Create_Circle_3d_Tmp(double cx, double cy, double cz, double r, double nx, double ny, double nz) {
    const FpExportScope fp_scope;
    Creation c;
    if (!Creation_Begin(&c, kTypeCircle)) return -1;
    CircleRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    rec.centre = Vect3d{cx, cy, cz};
    rec.radius = r;
    rec.normal = Vect3d{nx, ny, nz};
    return Creation_Commit(c, &rec, sizeof rec);
}

int32_t DB_Create_Arc_3d_Tmp(double cx, double cy, double cz, double r, const double *orientation, double a1,
                             double a2, char user_flag) {
    const FpExportScope fp_scope;
    // Without a plane there is no arc; nothing is reserved.
    if (orientation == nullptr) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeArc)) return -1;
    ArcRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    rec.centre = Vect3d{cx, cy, cz};
    rec.radius = r;
    std::memcpy(rec.orientation, orientation, sizeof rec.orientation);
    rec.start_angle = a1;
    rec.end_angle = a2;
    rec.user_flag = user_flag;
    Normalize_Angles(&rec.start_angle, &rec.end_angle);
    Derive_Arc(&rec, rec.start_angle, rec.end_angle);
    return Creation_Commit(c, &rec, sizeof rec);
}

void Arc_Sweep_Angles(const ArcRecord &r, double *start, double *end) {
    *start = r.start_angle;
    *end = r.end_angle;
    if (!In_Sweep_Form(*start, *end)) Normalize_Angles(start, end);
}

int32_t Arc_Complete_Record(uint32_t index, ArcRecord *record) {
    if (index >= TypeDescriptors[kTypeArc].count) return -1;
    Derive_Read_Arc(record);
    void *slot = Dbf_Alloc_Record(kTypeArc, index);
    if (slot == nullptr) return -1;
    // The record is usually the table's own slot, filled by the reader.
    if (slot != record) std::memcpy(slot, record, sizeof *record);
    return static_cast<int32_t>(index);
}

int16_t Circle_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Records<CircleRecord>(stream, kTypeCircle, kElementTick, FixedBytes<kCircleFileBytes>{},
                                       [](uint8_t *out, const CircleRecord &r) {
                                           // A created circle's file holds the radius
                                           // without its sign; a read one, what it read.
                                           CircleRecord c = r;
                                           if (r.radius_as_read == 0) c.radius = std::fabs(r.radius);
                                           return Encode_Fields<kCircleLetters>(out, Circle_Fields(c));
                                       });
}

int16_t Arc_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Records<ArcRecord>(
        stream, kTypeArc, kElementTick, FixedBytes<kArcFileBytes>{},
        [](uint8_t *out, const ArcRecord &r) { return Encode_Fields<kArcLetters>(out, Arc_Fields(r)); });
}

int16_t Circle_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<CircleRecord>(stream, kTypeCircle, count, [](GeoFile *f, CircleRecord &r) -> int16_t {
        if (Read_Fields<kCircleLetters>(f, Circle_Fields(r)) != Bin_Letters_Count(kCircleLetters)) {
            return kFileShortRead;
        }
        r.radius_as_read = 1;
        return kFileOk;
    });
}

int16_t Arc_Read(GeoFile *stream, uint16_t version, uint32_t count) {
    return Read_Records<ArcRecord>(stream, kTypeArc, count, [version](GeoFile *f, ArcRecord &r) -> int16_t {
        if (version == kArcVersionNoOrientation) {
            double spare[3];
            const auto fields = std::tie(r.attr_index, r.centre.x, r.centre.y, r.centre.z, r.radius, spare[0],
                                         spare[1], spare[2], r.start_angle, r.end_angle);
            if (Read_Fields<kArcLetters100>(f, fields) != Bin_Letters_Count(kArcLetters100)) {
                return kFileShortRead;
            }
            Mat3_Set_Ident(r.orientation);
            // This version has no user flag: it stays as the record's slot,
            // the next of the table, holds it.
            const auto *slot =
                static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, TypeDescriptors[kTypeArc].count));
            if (slot != nullptr) r.user_flag = slot->user_flag;
        } else if (version < kArcVersionUserFlag) {
            if (Read_Fields<kArcLettersBefore129>(f, Arc_Fields_Before129(r)) !=
                Bin_Letters_Count(kArcLettersBefore129)) {
                return kFileShortRead;
            }
            r.user_flag = 0;
        } else if (Read_Fields<kArcLetters>(f, Arc_Fields(r)) != Bin_Letters_Count(kArcLetters)) {
            return kFileShortRead;
        }
        // The end points, the middle and the 3D flag are derived again; the
        // angles stay as the file gave them.
        Derive_Read_Arc(&r);
        return kFileOk;
    });
}

int16_t Arc_Reduce_2d(const ArcRecord &arc, ArcRecord *out) {
    *out = arc;
    if (arc.is_3d == 0) return 1;

    // Horizontal: the centre and the derived points at one height ...
    if (!Tol_Equal(arc.centre.z, arc.start_point.z)) return 0;
    if (!Tol_Equal(arc.start_point.z, arc.end_point.z)) return 0;
    if (!Tol_Equal(arc.start_point.z, static_cast<double>(arc.mid_point[2]))) return 0;

    // ... and the point a quarter of the way along, in the arc's sense. The
    // end points of a full turn coincide, so its quarter is taken over the
    // whole turn whichever way its angles were given.
    // The angles as a created arc keeps them: a read one may hold any.
    double start, end;
    Arc_Sweep_Angles(arc, &start, &end);
    const bool full = Is_Full_Turn(start, end);
    double w;
    if (full) {
        w = kTwoPi;
    } else {
        w = std::fabs(Raise_To(end, start) - start);
        if (arc.radius < 0.0) w = kTwoPi - w;
    }
    const double t = start + Sign_D(arc.radius) * w * 0.25;
    const double r = std::fabs(arc.radius);
    const Vect3d quarter_plane{r * std::cos(t), r * std::sin(t), 0.0};
    Vect3d q;
    Mat3_Apply(&q, arc.orientation, &quarter_plane);
    if (!Tol_Equal(q.z, 0.0)) return 0;

    // The same arc measured in the world XY plane.
    double s2, e2;
    Arc_Point_Angles(arc.centre.x, arc.centre.y, arc.start_point.x, arc.start_point.y, arc.end_point.x,
                     arc.end_point.y, &s2, &e2);
    // A full turn's two end angles coincide: keep it a whole turn from its start.
    if (full) e2 = s2 + kTwoPi;
    out->start_angle = s2;
    out->end_angle = e2;

    const Vect3d mid = World_Mid_Point(arc, start, end);
    constexpr double kFullSweep = kTwoPi - AngleTolerance;
    out->radius = r;
    if (s2 - e2 > kFullSweep) {
        out->radius = -r;
    } else if (e2 - s2 > kFullSweep) {
        // counter-clockwise all the way round
    } else if (Angle_In_Sweep(mid.x, mid.y, arc.centre.x, arc.centre.y, s2, e2, r) == 0) {
        out->radius = -r;
    }
    out->is_3d = 0;
    Mat3_Set_Ident(out->orientation);
    return 1;
}
