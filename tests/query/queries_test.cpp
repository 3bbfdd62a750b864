// Tests of the element queries: every kind created in a nested model that
// translates, rotates and scales, read back as stored and in the world,
// before and after a save and a load; the uneven and mirrored models; each
// refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database.h"
#include "geoexport.h"
#include "geoexport/geoexport.hpp"
#include "temp_file.h"

namespace {

constexpr double kHalfTurn = 3.141592653589793;

// Model A: a translation by (10, 20, 30) in model 0. Model B, in A: a
// quarter turn about Z with a uniform scale of 2. So a point p of B lies at
// (10 - 2 p.y, 20 + 2 p.x, 30 + 2 p.z) in the world, and lengths double.
const double kMatA[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
const double kMatB[16] = {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
const double kWorldB[16] = {0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 2, 30, 0, 0, 0, 1};

// The indices of what Build_Drawing made.
struct Drawing {
    int32_t model_a, model_b, point, segment, circle, arc, text, linear_dim, radius_dim, profile, family,
        group, spline, first_pole;
};

void Built(int16_t type, int32_t index) { DB_Build_Attrib(type, index); }

Drawing Build_Drawing() {
    Drawing d{};
    // A model's block names its parent: DB_Build_Attrib copies the default
    // model into it, so the default names the parent first.
    DB_Init_Default_Attrib();
    DB_Set_Model(0);
    d.model_a = DB_Create_Model_Tmp(kMatA, 0);
    Built(GEO_TYPE_MODEL, d.model_a);
    DB_Set_Model(d.model_a);
    d.model_b = DB_Create_Model_Tmp(kMatB, d.model_a);
    Built(GEO_TYPE_MODEL, d.model_b);
    DB_Set_Model(d.model_b);
    DB_Set_Pen(7, 3);
    d.point = DB_Create_Point_Tmp(1, 2, 3);
    Built(GEO_TYPE_POINT, d.point);
    d.segment = DB_Create_Segment_Tmp(0, 0, 0, 3, 4, 0);
    Built(GEO_TYPE_SEGMENT, d.segment);
    d.circle = DB_Create_Circle_3d_Tmp(1, 0, 0, 1.5, 1, 0, 0);
    Built(GEO_TYPE_CIRCLE, d.circle);
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    d.arc = DB_Create_Arc_3d_Tmp(0, 0, 0, 2, flat, 0, kHalfTurn / 2, 5);
    Built(GEO_TYPE_ARC, d.arc);
    const double pos[3] = {1, 1, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 0, 1};
    d.text = DB_Create_Text_Tmp(pos, xa, ya, "abc", 0.5);
    Built(GEO_TYPE_TEXT, d.text);
    const ElementRef measured[2] = {{GEO_TYPE_POINT, d.point}, {GEO_TYPE_SEGMENT, d.segment}};
    d.linear_dim =
        DB_Create_Dimension_Tmp(0, 0, 2, measured, 0, 0, 1, 0, 0, 0, 3, 0, 1, 2, 0.25, 0.5, 0.3, 2);
    Built(GEO_TYPE_DIMENSION, d.linear_dim);
    d.radius_dim =
        DB_Create_Dimension_Tmp(4, 1, 0, nullptr, 1, 1, 2, 0, 1.5, 0, 0, 0, 0, 0, 0.25, 0.5, 0.3, 1);
    Built(GEO_TYPE_DIMENSION, d.radius_dim);
    d.profile = DB_Create_Profile_Tmp(1, 2, measured, 1, 2, 3, 1, 0, 0, 4, 5, 0.5, 6, 7, 8, 1, 0);
    Built(GEO_TYPE_PROFILE, d.profile);
    const int32_t points[1] = {d.point};
    d.family = DB_Create_Family_Tmp(GEO_TYPE_POINT, 1, points);
    Built(GEO_TYPE_FAMILY, d.family);
    d.group = DB_Create_Group_Tmp(1, &measured[1]);
    Built(GEO_TYPE_GROUP, d.group);
    const double poles[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    d.first_pole = db_Create_Pole_C_Tmp(poles[0]);
    for (int k = 1; k < 4; ++k) db_Create_Pole_C_Tmp(poles[k]);
    ElementAttributes spline_block;
    std::memset(&spline_block, 0, sizeof spline_block);
    spline_block.attr_flags = GEO_STATUS_NORMAL << GEO_ATTR_STATUS_SHIFT;
    spline_block.model = d.model_b;
    d.spline = db_Create_C_Spline_Tmp(2, 4, d.first_pole, -1, &spline_block);
    DB_Confirm_All_Tmp();
    return d;
}

GeoElement Query(int16_t type, int32_t index, int32_t frame, int32_t expect = 0) {
    GeoElement e;
    std::memset(&e, 0xAB, sizeof e);
    EXPECT_EQ(DB_Query_Element(type, index, frame, &e, sizeof e), expect)
        << "type " << type << " index " << index;
    return e;
}

void Expect_Vec(const double *got, double x, double y, double z, const char *what, double tol = 1e-12) {
    EXPECT_NEAR(got[0], x, tol) << what;
    EXPECT_NEAR(got[1], y, tol) << what;
    EXPECT_NEAR(got[2], z, tol) << what;
}

// What every kind of the drawing holds, in the frame asked for; the values
// worked out by hand from the creators' arguments and the two models.
void Expect_Drawing(const Drawing &d, int32_t frame) {
    const bool world = frame == GEO_FRAME_WORLD;
    const double s = world ? 2.0 : 1.0;
    // (x, y, z) of model B, in the frame asked for.
    auto at = [world](double x, double y, double z) {
        return world ? std::vector<double>{10 - 2 * y, 20 + 2 * x, 30 + 2 * z} : std::vector<double>{x, y, z};
    };
    auto expect_at = [&](const double *got, double x, double y, double z, const char *what) {
        const std::vector<double> p = at(x, y, z);
        Expect_Vec(got, p[0], p[1], p[2], what);
    };

    GeoElement e = Query(GEO_TYPE_POINT, d.point, frame);
    EXPECT_EQ(e.size, sizeof(GeoElement));
    EXPECT_EQ(e.type, GEO_TYPE_POINT);
    EXPECT_EQ(e.index, d.point);
    EXPECT_EQ(e.frame, frame);
    EXPECT_EQ(e.flags, GEO_ELEMENT_CONFIRMED | GEO_ELEMENT_HAS_ATTRIBUTES);
    EXPECT_EQ(e.model, d.model_b);
    EXPECT_EQ(e.scale, s);
    EXPECT_STREQ(e.attributes.name, "PT1");
    EXPECT_EQ(e.attributes.colour, 7);
    EXPECT_EQ(e.attributes.pen, 3);
    expect_at(e.data.point.point, 1, 2, 3, "point");

    e = Query(GEO_TYPE_SEGMENT, d.segment, frame);
    expect_at(e.data.segment.start, 0, 0, 0, "segment start");
    expect_at(e.data.segment.end, 3, 4, 0, "segment end");
    EXPECT_DOUBLE_EQ(e.data.segment.length, 5 * s);
    EXPECT_STREQ(e.attributes.name, "SEG1");

    e = Query(GEO_TYPE_CIRCLE, d.circle, frame);
    expect_at(e.data.circle.centre, 1, 0, 0, "circle centre");
    EXPECT_DOUBLE_EQ(e.data.circle.radius, 1.5 * s);
    // The normal (1, 0, 0) turns a quarter about Z and keeps its length.
    if (world) {
        Expect_Vec(e.data.circle.normal, 0, 1, 0, "circle normal");
    } else {
        Expect_Vec(e.data.circle.normal, 1, 0, 0, "circle normal");
    }

    e = Query(GEO_TYPE_ARC, d.arc, frame);
    expect_at(e.data.arc.centre, 0, 0, 0, "arc centre");
    EXPECT_DOUBLE_EQ(e.data.arc.radius, 2 * s);
    expect_at(e.data.arc.start_point, 2, 0, 0, "arc start");
    expect_at(e.data.arc.end_point, 0, 2, 0, "arc end");
    EXPECT_DOUBLE_EQ(e.data.arc.start_angle, 0);
    EXPECT_DOUBLE_EQ(e.data.arc.end_angle, kHalfTurn / 2);
    EXPECT_EQ(e.data.arc.user_flag, 5);
    EXPECT_EQ(e.data.arc.is_3d, 0);
    // World: the plane's X axis is R X = +Y, its Y axis -X, its normal +Z.
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(e.data.arc.orientation[k], world ? turned[k] : flat[k], 1e-15) << k;

    e = Query(GEO_TYPE_TEXT, d.text, frame);
    expect_at(e.data.text.position, 1, 1, 0, "text position");
    if (world) {
        Expect_Vec(e.data.text.x_axis, 0, 1, 0, "text x axis");
        Expect_Vec(e.data.text.y_axis, 0, 0, 1, "text y axis");
    } else {
        Expect_Vec(e.data.text.x_axis, 1, 0, 0, "text x axis");
        Expect_Vec(e.data.text.y_axis, 0, 0, 1, "text y axis");
    }
    // Stored: in XZ with its normal towards -Y; world: in YZ towards +X.
    EXPECT_EQ(e.data.text.plane, world ? 1 : -2);
    EXPECT_EQ(e.data.text.kind, 0);
    EXPECT_DOUBLE_EQ(e.data.text.height, 0.5 * s);
    EXPECT_EQ(e.data.text.length, 3u);
    EXPECT_STREQ(e.data.text.text, "abc");

    e = Query(GEO_TYPE_DIMENSION, d.linear_dim, frame);
    const GeoDimension &dim = e.data.dimension;
    EXPECT_EQ(dim.kind, 0);
    EXPECT_EQ(dim.nb_decimal, 2);
    EXPECT_EQ(dim.nb_members, 2u);
    const double geom[8] = {0, 0, 1, 0, 0, 0, 3, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(dim.geom[k], geom[k]) << k;
    EXPECT_EQ(dim.x, 1);
    EXPECT_EQ(dim.y, 2);
    EXPECT_DOUBLE_EQ(dim.h, 0.25 * s);
    EXPECT_DOUBLE_EQ(dim.arrows_length, 0.5 * s);
    EXPECT_DOUBLE_EQ(dim.arrows_angle, static_cast<double>(0.3f));
    expect_at(&dim.points[3], 1, 0, 0, "dimension start");
    expect_at(&dim.points[9], 3, 0, 0, "dimension end");
    expect_at(dim.text_position, 1, 2, 0, "dimension text");
    Expect_Vec(dim.plane_x, world ? 0 : 1, world ? 1 : 0, 0, "dimension plane x");
    Expect_Vec(dim.plane_y, world ? -1 : 0, world ? 0 : 1, 0, "dimension plane y");
    // The members' box, (0, 0, 0) to (3, 4, 3); in the world x from
    // 10 - 2 * 4 to 10, y from 20 to 26, z from 30 to 36.
    if (world) {
        Expect_Vec(dim.extents.min, 2, 20, 30, "dimension box min");
        Expect_Vec(dim.extents.max, 10, 26, 36, "dimension box max");
    } else {
        Expect_Vec(dim.extents.min, 0, 0, 0, "dimension box min");
        Expect_Vec(dim.extents.max, 3, 4, 3, "dimension box max");
    }

    e = Query(GEO_TYPE_DIMENSION, d.radius_dim, frame);
    EXPECT_EQ(e.data.dimension.kind, 4);
    EXPECT_DOUBLE_EQ(e.data.dimension.geom[2], 2 * s);  // its radius
    EXPECT_DOUBLE_EQ(e.data.dimension.geom[4], 1.5);    // an angle
    expect_at(&e.data.dimension.points[0], 1, 1, 0, "radius dimension centre");

    e = Query(GEO_TYPE_PROFILE, d.profile, frame);
    const GeoProfile &pf = e.data.profile;
    EXPECT_EQ(pf.kind, 1);
    EXPECT_EQ(pf.closed, 1);
    EXPECT_EQ(pf.mat, 0);
    EXPECT_EQ(pf.nb_members, 2u);
    EXPECT_EQ(pf.z_rough, 1);
    EXPECT_EQ(pf.z_curr, 2);
    EXPECT_EQ(pf.z_finish, 3);
    expect_at(pf.point, 1, 0, 0, "profile position");
    Expect_Vec(pf.normal, 0, 0, 1, "profile normal");
    const double shape[6] = {4, 5, 0.5, 6, 7, 8};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(pf.shape[k], shape[k]) << k;
    Expect_Vec(pf.extents.min, world ? 2 : 0, world ? 20 : 0, world ? 30 : 0, "profile box min");

    e = Query(GEO_TYPE_FAMILY, d.family, frame);
    EXPECT_EQ(e.data.collection.member_type, GEO_TYPE_POINT);
    EXPECT_EQ(e.data.collection.nb_members, 1u);
    expect_at(e.data.collection.extents.min, 1, 2, 3, "family box");
    expect_at(e.data.collection.extents.max, 1, 2, 3, "family box");

    e = Query(GEO_TYPE_GROUP, d.group, frame);
    EXPECT_EQ(e.data.collection.member_type, -1);
    EXPECT_EQ(e.data.collection.nb_members, 1u);
    Expect_Vec(e.data.collection.extents.min, world ? 2 : 0, world ? 20 : 0, world ? 30 : 0, "group box min");
    Expect_Vec(e.data.collection.extents.max, world ? 10 : 3, world ? 26 : 4, world ? 30 : 0,
               "group box max");

    e = Query(GEO_TYPE_SPLINE, d.spline, frame);
    EXPECT_EQ(e.data.spline.spline_type, 2);
    EXPECT_EQ(e.data.spline.nb_pts, 4);
    EXPECT_EQ(e.data.spline.first_pole, d.first_pole);
    EXPECT_EQ(e.data.spline.point_index, -1);
    const GeoElement stored_spline = Query(GEO_TYPE_SPLINE, d.spline, GEO_FRAME_STORED);
    const GeoExtents &box = stored_spline.data.spline.extents;
    if (world) {  // x' = 10 - 2y, y' = 20 + 2x, z' = 30 + 2z
        Expect_Vec(e.data.spline.extents.min, 10 - 2 * box.max[1], 20 + 2 * box.min[0], 30 + 2 * box.min[2],
                   "spline box min");
        Expect_Vec(e.data.spline.extents.max, 10 - 2 * box.min[1], 20 + 2 * box.max[0], 30 + 2 * box.max[2],
                   "spline box max");
    }
    double poles[4][3];
    uint32_t count = 0;
    EXPECT_EQ(DB_Query_Poles(d.spline, frame, &poles[0][0], 4, &count), 0);
    EXPECT_EQ(count, 4u);
    expect_at(poles[0], 0, 0, 0, "pole 0");
    expect_at(poles[1], 1, 0, 0, "pole 1");
    expect_at(poles[2], 2, 1, 0, "pole 2");
    expect_at(poles[3], 3, 0, 0, "pole 3");
    // A pole on its own has no model: the world frame changes nothing.
    e = Query(GEO_TYPE_POLE, d.first_pole + 2, frame);
    EXPECT_EQ(e.flags, GEO_ELEMENT_CONFIRMED);
    EXPECT_EQ(e.model, -1);
    Expect_Vec(e.data.point.point, 2, 1, 0, "pole");

    e = Query(GEO_TYPE_MODEL, d.model_b, frame);
    EXPECT_EQ(e.data.model.parent, d.model_a);
    EXPECT_STREQ(e.attributes.name, "REF3");
    for (int k = 0; k < 16; ++k) EXPECT_EQ(e.data.model.matrix[k], world ? kWorldB[k] : kMatB[k]) << k;
}

class QueryTest : public FreshDatabase {};

TEST_F(QueryTest, EveryKindAsStoredAndInTheWorldThroughANestedModel) {
    const Drawing d = Build_Drawing();
    Expect_Drawing(d, GEO_FRAME_STORED);
    Expect_Drawing(d, GEO_FRAME_WORLD);
}

TEST_F(QueryTest, EveryKindTheSameAfterASaveAndALoad) {
    const Drawing d = Build_Drawing();
    TempFile file;
    ASSERT_NE(open_geo(file.path()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "queries", "1", 0, 0), 0);
    ASSERT_EQ(close_geo(), 0);
    close_zarn_db();
    new_zarn_db(0);
    GeoElementCount points{};
    ASSERT_EQ(DB_Query_Count(GEO_TYPE_POINT, &points), 0);
    EXPECT_EQ(points.count, 0u);
    ASSERT_EQ(Load_Geometry(file.path()), 0);
    Expect_Drawing(d, GEO_FRAME_STORED);
    Expect_Drawing(d, GEO_FRAME_WORLD);
}

TEST_F(QueryTest, CountsTellConfirmedFromTemporary) {
    DB_Create_Point_Tmp(0, 0, 0);
    DB_Confirm_All_Tmp();
    const int32_t second = DB_Create_Point_Tmp(1, 0, 0);
    GeoElementCount c{};
    ASSERT_EQ(DB_Query_Count(GEO_TYPE_POINT, &c), 0);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.confirmed, 1u);
    GeoElement e = Query(GEO_TYPE_POINT, second, GEO_FRAME_STORED, 3);  // never built: status 0
    EXPECT_EQ(e.flags, GEO_ELEMENT_HAS_ATTRIBUTES);
    ASSERT_EQ(DB_Query_Count(GEO_TYPE_MODEL, &c), 0);
    EXPECT_EQ(c.count, 1u);
    EXPECT_EQ(c.confirmed, 1u);
}

TEST_F(QueryTest, MembersComeInTheirOrderAndAShortArrayIsSaid) {
    const Drawing d = Build_Drawing();
    ElementRef refs[4];
    uint32_t count = 99;
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_PROFILE, d.profile, refs, 4, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(refs[0].type, GEO_TYPE_POINT);
    EXPECT_EQ(refs[0].index, d.point);
    EXPECT_EQ(refs[1].type, GEO_TYPE_SEGMENT);
    EXPECT_EQ(refs[1].index, d.segment);
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_FAMILY, d.family, refs, 4, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(refs[0].type, GEO_TYPE_POINT);
    EXPECT_EQ(refs[0].index, d.point);
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_SPLINE, d.spline, refs, 4, &count), 0);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(refs[3].type, GEO_TYPE_POLE);
    EXPECT_EQ(refs[3].index, d.first_pole + 3);
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_DIMENSION, d.linear_dim, nullptr, 0, &count), 0 + 9);
    EXPECT_EQ(count, 2u);
    refs[1].index = -7;
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_GROUP, d.group, refs, 1, &count), 0);
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_DIMENSION, d.linear_dim, refs, 1, &count), 9);
    EXPECT_EQ(refs[0].index, d.point);
    EXPECT_EQ(refs[1].index, -7);  // nothing past the capacity
    ASSERT_EQ(DB_Query_Members(GEO_TYPE_POINT, d.point, nullptr, 0, &count), 0);
    EXPECT_EQ(count, 0u);
}

// A model that scales by 2 along X only: the points are exact images, the
// lengths take the mean scale (the cube root of 2), and the query says so.
TEST_F(QueryTest, AnUnevenModelGivesExactPointsAndTheMeanScaleFlagged) {
    const double stretch[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t m = DB_Create_Model_Tmp(stretch, -1);
    DB_Init_Default_Attrib();
    DB_Set_Model(m);
    // In the plane x + y = 2; its image x / 2 + y = 2 has the normal (1, 2, 0),
    // given at the length of (1, 1, 0).
    const int32_t c = DB_Create_Circle_3d_Tmp(1, 1, 0, 1, 1, 1, 0);
    DB_Build_Attrib(GEO_TYPE_CIRCLE, c);
    const GeoElement e = Query(GEO_TYPE_CIRCLE, c, GEO_FRAME_WORLD);
    EXPECT_EQ(e.flags & GEO_ELEMENT_UNEVEN, GEO_ELEMENT_UNEVEN);
    EXPECT_DOUBLE_EQ(e.scale, std::cbrt(2.0));
    Expect_Vec(e.data.circle.centre, 2, 1, 0, "centre");
    EXPECT_DOUBLE_EQ(e.data.circle.radius, std::cbrt(2.0));
    const double k = std::sqrt(2.0 / 5.0);
    Expect_Vec(e.data.circle.normal, k, 2 * k, 0, "normal", 1e-15);
    EXPECT_EQ(Query(GEO_TYPE_CIRCLE, c, GEO_FRAME_STORED).flags & GEO_ELEMENT_UNEVEN, 0u);
}

// A mirror (X reversed) and a rotated, tilted plane: the world arc's own
// description (centre, radius, orientation, angles) still reaches the
// world images of its end points.
TEST_F(QueryTest, AMirroredArcKeepsItsAnglesAndReachesItsEnds) {
    const double mirror[16] = {-3, 0, 0, 1, 0, 3, 0, 2, 0, 0, 3, 3, 0, 0, 0, 1};
    const int32_t m = DB_Create_Model_Tmp(mirror, -1);
    DB_Init_Default_Attrib();
    DB_Set_Model(m);
    const double c = std::sqrt(0.5);
    const double tilted[9] = {1, 0, 0, 0, c, -c, 0, c, c};  // X, then Y and normal about X by 45 degrees
    const int32_t a = DB_Create_Arc_3d_Tmp(1, 2, 3, 1.5, tilted, 0.25, 2.0, 0);
    DB_Build_Attrib(GEO_TYPE_ARC, a);
    const GeoArc w = Query(GEO_TYPE_ARC, a, GEO_FRAME_WORLD).data.arc;
    EXPECT_DOUBLE_EQ(w.radius, 4.5);
    const double *o = w.orientation;
    for (const auto &[angle, end] :
         {std::make_pair(w.start_angle, w.start_point), std::make_pair(w.end_angle, w.end_point)}) {
        const double u = w.radius * std::cos(angle), v = w.radius * std::sin(angle);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(w.centre[k] + o[3 * k] * u + o[3 * k + 1] * v, end[k], 1e-12) << k;
    }
    // The centre by hand: (-3 * 1 + 1, 3 * 2 + 2, 3 * 3 + 3).
    Expect_Vec(w.centre, -2, 8, 12, "centre");
    // Right-handed whatever the mirror: the normal is X x Y.
    const double nx = o[3] * o[7] - o[6] * o[4];
    EXPECT_NEAR(o[2], nx, 1e-15);
}

TEST_F(QueryTest, ATextOfMoreThan255BytesGivesItsLengthAndItsFirst255) {
    const std::string text(300, 'q');
    const double p[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const int32_t t = DB_Create_Text_Tmp(p, x, y, text.c_str(), 1);
    DB_Build_Attrib(GEO_TYPE_TEXT, t);
    const GeoElement e = Query(GEO_TYPE_TEXT, t, GEO_FRAME_STORED, 3);
    EXPECT_EQ(e.data.text.length, 300u);
    EXPECT_EQ(std::string(e.data.text.text), text.substr(0, 255));
}

// Each refusal, with its code; none writes the host's struct, but a dead
// element, which is copied all the same.
TEST_F(QueryTest, EachRefusalHasItsCode) {
    const Drawing d = Build_Drawing();
    GeoElement e;
    GeoElementCount c;
    ElementRef refs[1];
    double xyz[3];
    uint32_t n = 0;
    struct Case {
        const char *what;
        int32_t got, want;
    };
    auto element = [&](int16_t type, int32_t index, int32_t frame, GeoElement *out, uint32_t size) {
        std::memset(&e, 0xAB, sizeof e);
        const int32_t rc = DB_Query_Element(type, index, frame, out, size);
        EXPECT_EQ(e.size, 0xABABABABu) << "written on " << rc;
        return rc;
    };
    // A model index that names no model, in an element's block.
    DB_Init_Default_Attrib();
    DB_Set_Model(40);
    const int32_t stray = DB_Create_Point_Tmp(0, 0, 0);
    DB_Build_Attrib(GEO_TYPE_POINT, stray);
    ElementAttributes spline_block = *DB_Get_Element_Attribute(GEO_TYPE_POINT, stray);
    const int32_t stray_spline = db_Create_C_Spline_Tmp(0, 4, d.first_pole, -1, &spline_block);
    const Case cases[] = {
        {"count: type past 255", DB_Query_Count(256, &c), 1},
        {"count: unregistered type", DB_Query_Count(7, &c), 1},
        {"count: negative type", DB_Query_Count(-1, &c), 1},
        {"count: out NULL", DB_Query_Count(GEO_TYPE_POINT, nullptr), 5},
        {"element: unregistered type", element(7, 0, 0, &e, sizeof e), 1},
        {"element: index past the end", element(GEO_TYPE_POINT, stray + 1, 0, &e, sizeof e), 2},
        {"element: negative index", element(GEO_TYPE_POINT, -1, 0, &e, sizeof e), 2},
        {"element: a type that holds no records", element(GEO_TYPE_LINE, 0, 0, &e, sizeof e), 2},
        {"element: out NULL", element(GEO_TYPE_POINT, 0, 0, nullptr, sizeof e), 5},
        {"element: out too small", element(GEO_TYPE_POINT, 0, 0, &e, sizeof e - 1), 6},
        {"element: frame 2", element(GEO_TYPE_POINT, 0, 2, &e, sizeof e), 7},
        {"element: frame -1", element(GEO_TYPE_POINT, 0, -1, &e, sizeof e), 7},
        {"element: world, model 40", element(GEO_TYPE_POINT, stray, GEO_FRAME_WORLD, &e, sizeof e), 8},
        {"members: unregistered type", DB_Query_Members(7, 0, refs, 1, &n), 1},
        {"members: index past the end", DB_Query_Members(GEO_TYPE_GROUP, 1, refs, 1, &n), 2},
        {"members: count NULL", DB_Query_Members(GEO_TYPE_GROUP, 0, refs, 1, nullptr), 5},
        {"members: out NULL, capacity 1", DB_Query_Members(GEO_TYPE_GROUP, 0, nullptr, 1, &n), 5},
        {"poles: index past the end", DB_Query_Poles(stray_spline + 1, 0, xyz, 1, &n), 2},
        {"poles: count NULL", DB_Query_Poles(d.spline, 0, xyz, 1, nullptr), 5},
        {"poles: xyz NULL, capacity 1", DB_Query_Poles(d.spline, 0, nullptr, 1, &n), 5},
        {"poles: frame 2", DB_Query_Poles(d.spline, 2, xyz, 4, &n), 7},
        {"poles: world, model 40", DB_Query_Poles(stray_spline, GEO_FRAME_WORLD, xyz, 4, &n), 8},
        {"poles: one place for four", DB_Query_Poles(d.spline, 0, xyz, 1, &n), 9},
    };
    for (const Case &k : cases) EXPECT_EQ(k.got, k.want) << k.what;
    // The stored frame needs no model.
    EXPECT_EQ(DB_Query_Element(GEO_TYPE_POINT, stray, GEO_FRAME_STORED, &e, sizeof e), 0);
    // A dead element is copied, with its code.
    DB_Get_Element_Attribute(GEO_TYPE_POINT, d.point)->attr_flags &= ~GEO_ATTR_STATUS_MASK;
    std::memset(&e, 0, sizeof e);
    EXPECT_EQ(DB_Query_Element(GEO_TYPE_POINT, d.point, GEO_FRAME_WORLD, &e, sizeof e + 8), 3);
    Expect_Vec(e.data.point.point, 6, 22, 36, "dead point");
    // Model 0 was never built: status 0, dead.
    EXPECT_EQ(DB_Query_Element(GEO_TYPE_MODEL, 0, GEO_FRAME_STORED, &e, sizeof e), 3);
}

// A spline whose poles are not all in their table: no export makes one, so
// the test shortens the pole table's count under it.
TEST_F(QueryTest, ASplineWithoutItsPolesIsRefused) {
    const Drawing d = Build_Drawing();
    TypeDescriptors[GEO_TYPE_POLE].count = static_cast<uint32_t>(d.first_pole + 3);
    ElementRef refs[4];
    double xyz[12];
    uint32_t n = 0;
    EXPECT_EQ(DB_Query_Members(GEO_TYPE_SPLINE, d.spline, refs, 4, &n), 10);
    EXPECT_EQ(DB_Query_Poles(d.spline, GEO_FRAME_STORED, xyz, 4, &n), 10);
}

}  // namespace

namespace {

// The C++ header's queries: a walk of a type, members, poles, and a
// refusal reported as the header's other calls report theirs.
TEST_F(QueryTest, TheCxxHeaderWalksATypeAndReportsRefusals) {
    const Drawing d = Build_Drawing();
    {
        geoexport::Database db(geoexport::Errors::Return);  // over the drawing: new_zarn_db adds nothing
        const std::vector<GeoElement> segments = db.elements(geoexport::Type::Segment);
        ASSERT_EQ(segments.size(), 1u);
        Expect_Vec(segments[0].data.segment.end, 2, 26, 30, "world segment end");
        const std::vector<ElementRef> members = db.members(geoexport::Type::Dimension, d.linear_dim);
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(members[1].index, d.segment);
        EXPECT_TRUE(db.members(geoexport::Type::Point, d.point).empty());
        const std::vector<geoexport::Vec3> poles = db.poles(d.spline, GEO_FRAME_WORLD);
        ASSERT_EQ(poles.size(), 4u);
        EXPECT_EQ(poles[2].x, 8);
        EXPECT_EQ(poles[2].y, 24);
        EXPECT_EQ(db.element(geoexport::Type::Point, 99).size, 0u);
        EXPECT_EQ(db.last_failure().call, "DB_Query_Element");
        EXPECT_EQ(db.last_failure().code, 2);
        EXPECT_EQ(db.last_failure().meaning, "index is negative or not below the type's count");
        // A dead element is no failure: model 0, whose block was never built.
        EXPECT_EQ(db.element(geoexport::Type::Model, 0).size, sizeof(GeoElement));
    }
    geoexport::Database throwing(geoexport::Errors::Throw);
    EXPECT_THROW(throwing.poles(99), geoexport::error);
    EXPECT_THROW(throwing.counts(static_cast<geoexport::Type>(7)), geoexport::error);
}

}  // namespace
