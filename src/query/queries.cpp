// queries.cpp -- copying elements out, as stored or in the world.
#include "query/queries.h"

#include <cmath>
#include <cstring>

#include "db/attributes.h"
#include "db/models.h"
#include "db/registry.h"
#include "elements/arcs.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/element_types.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "elements/texts.h"
#include "geom/matrix.h"
#include "geom/vector.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

// The host's structs are laid out by their own fields alone: the same on
// every target and under any packing.
static_assert(sizeof(GeoElementCount) == 8, "GeoElementCount");
static_assert(sizeof(GeoExtents) == 48, "GeoExtents");
// The sizes count the fields with no padding: a point is three doubles (24), a segment two points
// and a length (56), a circle a centre, a radius and a normal (56).
static_assert(sizeof(GeoPoint) == 24 && sizeof(GeoSegment) == 56 && sizeof(GeoCircle) == 56, "points");
static_assert(sizeof(GeoArc) == 184 && offsetof(GeoArc, user_flag) == 168, "GeoArc");
static_assert(sizeof(GeoText) == 360 && offsetof(GeoText, text) == 104, "GeoText");
static_assert(sizeof(GeoDimension) == 336 && offsetof(GeoDimension, extents) == 288, "GeoDimension");
static_assert(sizeof(GeoProfile) == 192 && offsetof(GeoProfile, extents) == 136, "GeoProfile");
static_assert(sizeof(GeoCollection) == 56 && sizeof(GeoSpline) == 64 && sizeof(GeoModel) == 136, "others");
// The data part takes 464 - 104 = 360 bytes, exactly the size of GeoText, so a larger struct for
// any kind moves the total and stops the build here.
static_assert(sizeof(GeoElement) == 464 && offsetof(GeoElement, attributes) == 32 &&
                  offsetof(GeoElement, data) == 104,
              "GeoElement");

namespace {

// The map from an element's frame to the one asked for: none (stored, or
// an element already in the world), or a model's absolute matrix.
struct Frame {
    // Borrowed from the model's record, not copied, so a Frame is meant to live no longer than the
    // query that built it.
    const double *m = nullptr;  // null: the identity
    // Stays 1.0 for the identity, so the Query functions multiply lengths by it without asking
    // whether there is a matrix.
    double scale = 1.0;         // cube root of |det R|
    double cof[9] = {};         // cofactor matrix of R: maps normals
    // Set when R stretches or shears differently by direction. One factor then cannot suit every
    // length, and DB_Query_Element passes this on as GEO_ELEMENT_UNEVEN.
    bool uneven = false;
};

double Length(const double v[3]) { return std::sqrt(Vect3d_Dot(v, v)); }

// v scaled to length len; v as it is when it has no length.
void Set_Length(double v[3], double len) {
    const double n = Length(v);
    // Without this return a zero vector would divide 0 by 0 and come back as NaN.
    if (n == 0.0) return;
    for (int k = 0; k < 3; ++k) v[k] = v[k] / n * len;
}

// For R = diag(2, 2, 2) the determinant is 8 and scale 2, and each column's square is 4 = scale
// squared: even. For diag(1, 1, 8) the determinant and scale are the same, but the first column's
// square is 1 against 4: uneven.
Frame Frame_Of(const double *m) {
    Frame f;
    f.m = m;
    // Cofactors of the 3x3 block R (row r, column c at m[4r + c]).
    auto e = [m](int r, int c) { return m[4 * r + c]; };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically gives each cofactor its sign without
            // a separate factor: r = 0, c = 1 yields e(1,2) * e(2,0) - e(1,0) * e(2,2).
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            f.cof[3 * r + c] = e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1);
        }
    }
    const double det = e(0, 0) * f.cof[0] + e(0, 1) * f.cof[1] + e(0, 2) * f.cof[2];
    // The determinant is the factor on volumes, so its cube root is the factor on lengths. The
    // absolute value keeps a mirroring matrix from giving negative radii and heights.
    f.scale = std::cbrt(std::fabs(det));
    // Even: the columns of R orthogonal and each of length scale.
    const double s2 = f.scale * f.scale;
    // The tolerance grows with the squared scale, because the dot products below do too. A
    // singular R has s2 = 0 and falls back to 1e-9 itself.
    const double slack = 1e-9 * (s2 > 0.0 ? s2 : 1.0);
    for (int i = 0; i < 3; ++i) {
        // The dot product is symmetric, so starting j at i covers all pairs of columns: three
        // squares and three mixed products.
        for (int j = i; j < 3; ++j) {
            const double dot = e(0, i) * e(0, j) + e(1, i) * e(1, j) + e(2, i) * e(2, j);
            if (std::fabs(dot - (i == j ? s2 : 0.0)) > slack) f.uneven = true;
        }
    }
    return f;
}

void Map_Point(const Frame &f, double out[3], const double p[3]) {
    // Copying the bytes returns stored coordinates bit for bit, with no arithmetic to round them.
    if (f.m == nullptr) {
        std::memcpy(out, p, 3 * sizeof(double));
        return;
    }
    const Vect3d in{p[0], p[1], p[2]};
    Vect3d r;
    Mat4_Apply_Point(&r, f.m, &in);
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.z;
}

// R * v, or (normal) cof(R) * v, keeping v's length.
void Map_Direction(const Frame &f, double out[3], const double v[3], bool normal) {
    // Measured before mapping, since the matrix may change the length that Set_Length puts back
    // afterwards.
    const double len = Length(v);
    double w[3];
    if (f.m == nullptr) {
        std::memcpy(w, v, sizeof w);
    } else {
        const Vect3d in{v[0], v[1], v[2]};
        Vect3d r;
        // Under an uneven R a normal mapped like a vector leaves its plane's perpendicular. With
        // diag(1, 1, 8), normal (1, 0, 1) and in-plane direction (1, 0, -1), the direction becomes
        // (1, 0, -8). The cofactors diag(8, 8, 1) give the normal (8, 0, 1), whose dot product
        // with it is 0, where R itself would give (1, 0, 8) and -63.
        if (normal) {
            Mat3_Apply(&r, f.cof, &in);
        } else {
            Mat4_Apply_Vector(&r, f.m, &in);
        }
        w[0] = r.x;
        w[1] = r.y;
        w[2] = r.z;
        Set_Length(w, len);
    }
    std::memcpy(out, w, sizeof w);
}

void Map_Extents(const Frame &f, GeoExtents *out, const Extents &e) {
    const double lo[3] = {e.min_x, e.min_y, e.min_z};
    const double hi[3] = {e.max_x, e.max_y, e.max_z};
    std::memcpy(out->min, lo, sizeof lo);
    std::memcpy(out->max, hi, sizeof hi);
    // A box with a minimum above its maximum, or with a NaN, comes back as stored. Mapping its
    // corners would turn it into a real box: 1 to -1 would become -1 to 1 even under the identity
    // matrix. The negated test is what catches NaN, for which every comparison is false.
    if (f.m == nullptr || !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return;
    // A rotation can make any corner the extreme one, so all eight are mapped; bits 0, 1 and 2
    // choose the high x, y and z, so corner 5 is high x, low y, high z. The result encloses the
    // mapped box and may be larger than the element's own extents in that frame.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                             (corner & 4) ? hi[2] : lo[2]};
        double q[3];
        Map_Point(f, q, p);
        for (int k = 0; k < 3; ++k) {
            // Corner 0 overwrites the stored bounds copied above. Without that they would take
            // part in the comparison and stretch the mapped box towards the element's own frame.
            if (corner == 0 || q[k] < out->min[k]) out->min[k] = q[k];
            if (corner == 0 || q[k] > out->max[k]) out->max[k] = q[k];
        }
    }
}

void Copy_Vect(double out[3], const Vect3d &v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void Query_Point(const Frame &f, GeoPoint *out, const Vect3d &p) {
    double v[3];
    Copy_Vect(v, p);
    Map_Point(f, out->point, v);
}

void Query_Segment(const Frame &f, GeoSegment *out, const SegmentRecord &r) {
    double a[3], b[3];
    Copy_Vect(a, r.start_point);
    Copy_Vect(b, r.end_point);
    Map_Point(f, out->start, a);
    Map_Point(f, out->end, b);
    // Scaled from the stored length, not measured between the mapped ends. In an uneven frame the
    // two can differ: under diag(1, 1, 8) a unit segment along z has ends 8 apart and a length of
    // 2.
    out->length = r.length * f.scale;
}

void Query_Circle(const Frame &f, GeoCircle *out, const CircleRecord &r) {
    double c[3], n[3];
    Copy_Vect(c, r.centre);
    Copy_Vect(n, r.normal);
    Map_Point(f, out->centre, c);
    out->radius = r.radius * f.scale;
    // The cofactor map keeps the normal perpendicular to the circle's mapped plane, and the stored
    // normal's length is kept with it.
    Map_Direction(f, out->normal, n, true);
}

void Query_Arc(const Frame &f, GeoArc *out, const ArcRecord &r) {
    double c[3], a[3], b[3];
    Copy_Vect(c, r.centre);
    Copy_Vect(a, r.start_point);
    Copy_Vect(b, r.end_point);
    Map_Point(f, out->centre, c);
    Map_Point(f, out->start_point, a);
    Map_Point(f, out->end_point, b);
    out->radius = r.radius * f.scale;
    // This copy is the answer for the stored frame; with a matrix, all nine entries are replaced
    // below.
    std::memcpy(out->orientation, r.orientation, sizeof out->orientation);
    if (f.m != nullptr) {
        // The images of the plane's axes, made orthonormal and right-handed:
        // X' along R X, Y' in the image plane, N' = X' x Y'.
        const double *o = r.orientation;
        // The axes are the columns of the row-major 3x3 matrix, so X is at 0, 3, 6 and Y at 1, 4,
        // 7.
        const double xs[3] = {o[0], o[3], o[6]};
        const double ys[3] = {o[1], o[4], o[7]};
        double x[3], y[3];
        Map_Direction(f, x, xs, false);
        Map_Direction(f, y, ys, false);
        Set_Length(x, 1.0);
        // Subtracting y's part along x makes the two perpendicular, which works only because x
        // already has length 1. For x = (1, 0, 0) and y = (0.6, 0.8, 0), along is 0.6 and y
        // becomes (0, 0.8, 0), then (0, 1, 0).
        const double along = Vect3d_Dot(x, y);
        for (int k = 0; k < 3; ++k) y[k] -= along * x[k];
        Set_Length(y, 1.0);
        const Vect3d xv{x[0], x[1], x[2]}, yv{y[0], y[1], y[2]};
        Vect3d n;
        // N' is computed from the new axes and the stored third column is not mapped, so the
        // result stays right-handed even when the matrix mirrors.
        Vect3d_Cross(&n, &xv, &yv);
        const double cols[3][3] = {{x[0], x[1], x[2]}, {y[0], y[1], y[2]}, {n.x, n.y, n.z}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) out->orientation[3 * row + col] = cols[col][row];
    }
    // The angles are the stored ones in either frame; the mapped orientation carries the change of
    // placement.
    out->start_angle = r.start_angle;
    out->end_angle = r.end_angle;
    out->user_flag = r.user_flag;
    out->is_3d = r.is_3d;
}

void Query_Text(const Frame &f, GeoText *out, const TextRecord &r) {
    const double p[3] = {r.x, r.y, r.z};
    const double u[3] = {r.x_axis[0], r.x_axis[1], r.x_axis[2]};
    const double v[3] = {r.y_axis[0], r.y_axis[1], r.y_axis[2]};
    Map_Point(f, out->position, p);
    Map_Direction(f, out->x_axis, u, false);
    Map_Direction(f, out->y_axis, v, false);
    // In a mapped frame the plane is worked out again from the new axes, so both Map_Direction
    // calls must come first.
    out->plane = f.m == nullptr ? r.plane : Text_Plane(out->x_axis, out->y_axis);
    out->kind = r.kind;
    if (r.kind == 0) {
        out->height = static_cast<double>(r.height) * f.scale;
    } else {
        out->values[0] = r.values.first;
        out->values[1] = r.values.second;
        out->values[2] = r.values.third;
    }
    const size_t n = r.text == nullptr ? 0 : std::strlen(r.text);
    out->length = static_cast<uint32_t>(n);
    // At most 255 bytes are copied and no terminator is written: it comes from the zeros
    // DB_Query_Element fills the struct with. The length above is the full one, so a text of 300
    // bytes gives length 300 with 255 bytes here, which shows the host that it was cut.
    std::memcpy(out->text, r.text == nullptr ? "" : r.text, n < 255 ? n : 255);
}

void Query_Dimension(const Frame &f, GeoDimension *out, const DimensionRecord &r) {
    out->kind = r.kind;
    out->is_extern = r.is_extern;
    out->nb_decimal = r.nb_decimal;
    out->nb_members = r.nb;
    for (int k = 0; k < 8; ++k) out->geom[k] = r.geom[k];
    constexpr int kRadiusKind = 4;  // geom[2] is its radius
    // geom otherwise keeps its stored numbers in either frame; mapped coordinates go to points and
    // text_position.
    if (r.kind == kRadiusKind) out->geom[2] *= f.scale;
    out->x = r.x;
    out->y = r.y;
    out->h = static_cast<double>(r.h) * f.scale;
    out->arrows_length = static_cast<double>(r.arrows_length) * f.scale;
    out->arrows_angle = r.arrows_angle;
    for (int k = 0; k < 4; ++k) {
        // geom is read as four x, y pairs in the plane z = 0: pair 3 is geom[6], geom[7] and fills
        // points[9] to points[11].
        const double p[3] = {r.geom[2 * k], r.geom[2 * k + 1], 0.0};
        Map_Point(f, &out->points[3 * k], p);
    }
    const double t[3] = {r.x, r.y, 0.0};
    Map_Point(f, out->text_position, t);
    // The drawing plane's own axes are sent through the map, so the host learns how the flat
    // dimension lies in the frame. Unlike an arc's axes they are not made perpendicular again.
    const double ux[3] = {1.0, 0.0, 0.0}, uy[3] = {0.0, 1.0, 0.0};
    Map_Direction(f, out->plane_x, ux, false);
    Map_Direction(f, out->plane_y, uy, false);
    Map_Extents(f, &out->extents, r.extents);
}

void Query_Profile(const Frame &f, GeoProfile *out, const ProfileRecord &r) {
    out->kind = r.file_kind;
    out->closed = (r.flags & kProfileClosed) != 0;
    out->mat = (r.flags & kProfileMat) != 0;
    out->nb_members = r.nb;
    // The three z values and the shape below are copied unscaled in either frame; only the point,
    // the normal and the extents are mapped.
    out->z_rough = r.z_rough;
    out->z_curr = r.z_curr;
    out->z_finish = r.z_finish;
    const double p[3] = {r.x, r.y, r.z}, n[3] = {r.nx, r.ny, r.nz};
    Map_Point(f, out->point, p);
    Map_Direction(f, out->normal, n, true);
    const double shape[6] = {r.b, r.h, r.a, r.sx, r.sy, r.r};
    std::memcpy(out->shape, shape, sizeof shape);
    Map_Extents(f, &out->extents, r.extents);
}

// The block of an element's record (its first field), or null.
ElementAttributes *Block_Of(const void *record) {
    uint32_t attr_index;
    // Reads the first four bytes of the record whatever its type, so it may be called only for
    // types whose record starts with the attribute index. Callers settle that first.
    std::memcpy(&attr_index, record, sizeof attr_index);
    return static_cast<ElementAttributes *>(Dbf_Get_Record(kTypeAttributes, attr_index));
}

// The record of (type, index), or a code.
int32_t Record_Of(int32_t type, int32_t index, const void **record) {
    // The type must pass before it is used to index TypeDescriptors on the next line.
    if (!Type_Is_Registered(type)) return kQueryType;
    if (index < 0 || static_cast<uint32_t>(index) >= TypeDescriptors[type].count) return kQueryIndex;
    *record = Dbf_Get_Record(static_cast<int16_t>(type), static_cast<uint32_t>(index));
    return *record == nullptr ? kQueryIndex : kQueryOk;
}

// The map into frame for an element of model (-1: none), or a code.
int32_t Frame_For(int32_t frame, int32_t model, Frame *out) {
    if (frame != GEO_FRAME_STORED && frame != GEO_FRAME_WORLD) return kQueryFrame;
    *out = Frame{};
    // The model is not looked at for the stored frame, so an element whose model index is bad can
    // still be read as stored.
    if (frame == GEO_FRAME_STORED || model == -1) return kQueryOk;
    const void *record = nullptr;
    if (model < -1 || Record_Of(kTypeModel, model, &record) != kQueryOk) return kQueryModel;
    *out = Frame_Of(static_cast<const ModelRecord *>(record)->mat_tot);
    return kQueryOk;
}

// Whether a spline's poles are all in table 31.
bool Poles_Present(const SplineRecord &r) {
    // Negative values are refused before the casts below, which would turn them into huge unsigned
    // ones.
    if (r.nb_pts < 0 || r.first_pole < 0) return false;
    // Summed in 64 bits, as two large int32 values would overflow. With first_pole 10 and nb_pts 5
    // the end is 15, so the table needs at least 15 poles.
    const uint64_t end = static_cast<uint64_t>(r.first_pole) + static_cast<uint64_t>(r.nb_pts);
    return end <= TypeDescriptors[kTypePole].count;
}

}  // namespace

int32_t DB_Query_Count(int16_t type, GeoElementCount *out) {
    if (!Type_Is_Registered(type)) return kQueryType;
    if (out == nullptr) return kQueryNull;
    out->count = TypeDescriptors[type].count;
    out->confirmed = TypeDescriptors[type].confirmed;
    return kQueryOk;
}

int32_t DB_Query_Element(int16_t type, int32_t index, int32_t frame, GeoElement *out, uint32_t out_size) {
    const FpExportScope fp_scope;  // the world frame multiplies through the model chain
    const void *record = nullptr;
    const int32_t found = Record_Of(type, index, &record);
    if (found != kQueryOk) return found;
    if (out == nullptr) return kQueryNull;
    // A larger host struct is accepted; only sizeof(GeoElement) bytes are written, and e.size
    // tells the host how many.
    if (out_size < sizeof(GeoElement)) return kQuerySize;

    // The answer is built here and copied out at the end, so a query that fails before then leaves
    // the host's struct untouched.
    GeoElement e;
    // Clears padding and the fields a kind does not fill as well, so no stray stack bytes reach
    // the host.
    std::memset(&e, 0, sizeof e);
    e.size = sizeof e;
    e.type = type;
    e.index = index;
    e.frame = frame;
    e.model = -1;
    // Confirmed elements are those at the front of the table, so the index alone decides.
    if (static_cast<uint32_t>(index) < TypeDescriptors[type].confirmed) e.flags |= GEO_ELEMENT_CONFIRMED;
    const ElementAttributes *block = nullptr;
    if (type == kTypeAttributes) {
        block = static_cast<const ElementAttributes *>(record);
    } else if (Type_Has_Attributes(type)) {
        block = Block_Of(record);
    }
    if (block != nullptr) {
        e.flags |= GEO_ELEMENT_HAS_ATTRIBUTES;
        e.attributes = *block;
        // A model's block names its parent, which goes to data.model.parent instead. Taking it as
        // the element's model would choose a frame for a record that already holds its absolute
        // matrix.
        if (type != kTypeAttributes && type != kTypeModel) e.model = block->model;
    }

    Frame f;
    const int32_t framed = Frame_For(frame, e.model, &f);
    if (framed != kQueryOk) return framed;
    e.scale = f.scale;
    if (f.uneven) e.flags |= GEO_ELEMENT_UNEVEN;

    switch (type) {
        case kTypePoint:
            Query_Point(f, &e.data.point, static_cast<const PointRecord *>(record)->point);
            break;
        case kTypePole:
            Query_Point(f, &e.data.point, static_cast<const PoleRecord *>(record)->point);
            break;
        case kTypeSegment:
            Query_Segment(f, &e.data.segment, *static_cast<const SegmentRecord *>(record));
            break;
        case kTypeCircle:
            Query_Circle(f, &e.data.circle, *static_cast<const CircleRecord *>(record));
            break;
        case kTypeArc:
            Query_Arc(f, &e.data.arc, *static_cast<const ArcRecord *>(record));
            break;
        case kTypeText:
            Query_Text(f, &e.data.text, *static_cast<const TextRecord *>(record));
            break;
        case kTypeDimension:
            Query_Dimension(f, &e.data.dimension, *static_cast<const DimensionRecord *>(record));
            break;
        case kTypeProfile:
            Query_Profile(f, &e.data.profile, *static_cast<const ProfileRecord *>(record));
            break;
        case kTypeFamily: {
            const auto &r = *static_cast<const FamilyRecord *>(record);
            e.data.collection.member_type = r.member_type;
            e.data.collection.nb_members = r.nb;
            Map_Extents(f, &e.data.collection.extents, r.extents);
            break;
        }
        case kTypeGroup: {
            const auto &r = *static_cast<const GroupRecord *>(record);
            // A group's members each carry their own type in their ElementRef, so there is no
            // common one to give.
            e.data.collection.member_type = -1;
            e.data.collection.nb_members = r.nb;
            Map_Extents(f, &e.data.collection.extents, r.extents);
            break;
        }
        case kTypeSpline: {
            const auto &r = *static_cast<const SplineRecord *>(record);
            e.data.spline.spline_type = r.type;
            e.data.spline.nb_pts = r.nb_pts;
            e.data.spline.first_pole = r.first_pole;
            e.data.spline.point_index = r.point_index;
            Map_Extents(f, &e.data.spline.extents, r.extents);
            break;
        }
        case kTypeModel: {
            // A model's own frame: its placement in its parent's, or in the world.
            const auto &r = *static_cast<const ModelRecord *>(record);
            e.data.model.parent = block != nullptr ? block->model : -1;
            std::memcpy(e.data.model.matrix, frame == GEO_FRAME_WORLD ? r.mat_tot : r.mat_local,
                        sizeof e.data.model.matrix);
            break;
        }
        default:
            break;  // no fields beyond the block
    }
    // Copied before the status is tested, so the host has the data of a dead element along with
    // kQueryDead.
    std::memcpy(out, &e, sizeof e);
    const uint32_t status = Attr_Field(e.attributes.attr_flags, GEO_ATTR_STATUS_MASK, GEO_ATTR_STATUS_SHIFT);
    // The block must be tested too: without one the attributes are all zero, and status 0 would
    // read as dead.
    if (block != nullptr && status == GEO_STATUS_DEAD) return kQueryDead;
    return kQueryOk;
}

namespace {

// Copies the first capacity of n members, each given by member(k).
template <class Member>
int32_t Copy_Members(uint32_t n, ElementRef *out, uint32_t capacity, uint32_t *count, Member member) {
    *count = n;
    // The count stored above is the full one, so a host may ask with capacity 0, size its array
    // and ask again. With 5 members and capacity 3, three are copied, count is 5 and the result is
    // kQueryShort.
    const uint32_t copied = n < capacity ? n : capacity;
    for (uint32_t k = 0; k < copied; ++k) out[k] = member(k);
    return copied < n ? kQueryShort : kQueryOk;
}

}  // namespace

int32_t DB_Query_Members(int16_t type, int32_t index, ElementRef *out, uint32_t capacity, uint32_t *count) {
    const void *record = nullptr;
    const int32_t found = Record_Of(type, index, &record);
    if (found != kQueryOk) return found;
    // A null array is allowed with capacity 0, for a call that wants only the count.
    if (count == nullptr || (out == nullptr && capacity > 0)) return kQueryNull;
    auto refs = [&](uint16_t nb, const ElementRef *elems) {
        return Copy_Members(nb, out, capacity, count, [elems](uint32_t k) { return elems[k]; });
    };
    switch (type) {
        case kTypeDimension: {
            const auto &r = *static_cast<const DimensionRecord *>(record);
            return refs(r.nb, r.elems);
        }
        case kTypeProfile: {
            const auto &r = *static_cast<const ProfileRecord *>(record);
            return refs(r.nb, r.elems);
        }
        case kTypeGroup: {
            const auto &r = *static_cast<const GroupRecord *>(record);
            return refs(r.nb, r.elems);
        }
        case kTypeFamily: {
            const auto &r = *static_cast<const FamilyRecord *>(record);
            // A family stores bare indices and one type for all of them, so each reference is put
            // together here.
            return Copy_Members(r.nb, out, capacity, count, [&r](uint32_t k) {
                return ElementRef{r.member_type, r.indices[k]};
            });
        }
        case kTypeSpline: {
            const auto &r = *static_cast<const SplineRecord *>(record);
            // Tested before Copy_Members runs, so count is left unwritten when poles are missing.
            if (!Poles_Present(r)) return kQueryNoPoles;
            return Copy_Members(static_cast<uint32_t>(r.nb_pts), out, capacity, count, [&r](uint32_t k) {
                return ElementRef{kTypePole, r.first_pole + static_cast<int32_t>(k)};
            });
        }
        default:
            *count = 0;
            return kQueryOk;
    }
}

int32_t DB_Query_Poles(int32_t index, int32_t frame, double *xyz, uint32_t capacity, uint32_t *count) {
    const FpExportScope fp_scope;
    // Before the first database no type is registered: no spline has an
    // index then, as after close_zarn_db.
    const void *record = nullptr;
    if (Record_Of(kTypeSpline, index, &record) != kQueryOk) return kQueryIndex;
    if (count == nullptr || (xyz == nullptr && capacity > 0)) return kQueryNull;
    const auto &r = *static_cast<const SplineRecord *>(record);
    const ElementAttributes *block = Block_Of(record);
    Frame f;
    // The poles are placed by the spline's model, not by any block of their own.
    const int32_t framed = Frame_For(frame, block != nullptr ? block->model : -1, &f);
    if (framed != kQueryOk) return framed;
    if (!Poles_Present(r)) return kQueryNoPoles;
    const uint32_t n = static_cast<uint32_t>(r.nb_pts);
    *count = n;
    const uint32_t copied = n < capacity ? n : capacity;
    for (uint32_t k = 0; k < copied; ++k) {
        // The pointer is used without a null test, which relies on Poles_Present having put every
        // index below the table's count.
        const auto *pole = static_cast<const PoleRecord *>(
            Dbf_Get_Record(kTypePole, static_cast<uint32_t>(r.first_pole) + k));
        double p[3];
        Copy_Vect(p, pole->point);
        // Pole k takes three doubles from 3 * k, so k = 2 fills xyz[6] to xyz[8]; capacity counts
        // poles, and the array must hold three times as many doubles.
        Map_Point(f, &xyz[3 * k], p);
    }
    return copied < n ? kQueryShort : kQueryOk;
}
