/* query_layout_test.c -- the structs of the element queries have one layout
 * whatever packing the host compiles the header under: built once with no
 * #pragma pack and once under each of pack(1), pack(2), pack(4) and
 * pack(8) (QUERY_PACK), each build checks every size and offset and reads
 * a point back from the library through them. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#if QUERY_PACK > 0
#    pragma pack(push, QUERY_PACK)
#endif
#include "geoexport.h"
#if QUERY_PACK > 0
#    pragma pack(pop)
#endif

/* Ends the calling function with status 1 at the first mismatch, so later checks don't run and a
   database opened by then is not closed; it can stand only in a function returning int. QUERY_PACK
   is also printed with %d, so each build has to define it as a plain integer. */
#define CHECK(cond)                                                                       \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            printf("pack %d: check failed: %s (line %d)\n", QUERY_PACK, #cond, __LINE__); \
            return 1;                                                                     \
        }                                                                                 \
    } while (0)

/* Layout comes first and library calls second: the library fills the structs by its own offsets,
   so reading them back means something only once this build's offsets are known to agree. */
int main(void) {
    /* Row by row, the translation sits in elements 3, 7 and 11: x + 100, y + 200, z + 300. */
    static const double shift[16] = {1, 0, 0, 100, 0, 1, 0, 200, 0, 0, 1, 300, 0, 0, 0, 1};
    GeoElement e;
    GeoElementCount c;
    int32_t model, point;
    CHECK(sizeof(ElementAttributes) == 72);
    CHECK(sizeof(GeoElementCount) == 8 && offsetof(GeoElementCount, confirmed) == 4);
    CHECK(sizeof(GeoExtents) == 48 && offsetof(GeoExtents, max) == 24);
    CHECK(sizeof(GeoPoint) == 24);
    /* Two points of 24 bytes put length at 48, and its 8 bytes end the struct at 56. */
    CHECK(sizeof(GeoSegment) == 56 && offsetof(GeoSegment, end) == 24 && offsetof(GeoSegment, length) == 48);
    CHECK(sizeof(GeoCircle) == 56 && offsetof(GeoCircle, radius) == 24 && offsetof(GeoCircle, normal) == 32);
    CHECK(sizeof(GeoArc) == 184);
    CHECK(offsetof(GeoArc, radius) == 24 && offsetof(GeoArc, orientation) == 32);
    /* The orientation takes nine doubles: 32 + 72 = 104, where start_angle begins. */
    CHECK(offsetof(GeoArc, start_angle) == 104 && offsetof(GeoArc, end_angle) == 112);
    CHECK(offsetof(GeoArc, start_point) == 120 && offsetof(GeoArc, end_point) == 144);
    CHECK(offsetof(GeoArc, user_flag) == 168 && offsetof(GeoArc, is_3d) == 172);
    CHECK(sizeof(GeoText) == 360);
    CHECK(offsetof(GeoText, x_axis) == 24 && offsetof(GeoText, y_axis) == 48 &&
          offsetof(GeoText, height) == 72);
    CHECK(offsetof(GeoText, plane) == 80 && offsetof(GeoText, kind) == 84 && offsetof(GeoText, values) == 88);
    /* The text has the last 256 bytes of the struct: 104 + 256 = 360. */
    CHECK(offsetof(GeoText, length) == 100 && offsetof(GeoText, text) == 104);
    CHECK(sizeof(GeoDimension) == 336);
    CHECK(offsetof(GeoDimension, is_extern) == 4 && offsetof(GeoDimension, nb_decimal) == 8);
    CHECK(offsetof(GeoDimension, nb_members) == 12 && offsetof(GeoDimension, geom) == 16);
    CHECK(offsetof(GeoDimension, x) == 80 && offsetof(GeoDimension, y) == 88 &&
          offsetof(GeoDimension, h) == 96);
    CHECK(offsetof(GeoDimension, arrows_length) == 104 && offsetof(GeoDimension, arrows_angle) == 112);
    /* Between points and text_position lie 96 bytes, room for four points of three doubles. */
    CHECK(offsetof(GeoDimension, points) == 120 && offsetof(GeoDimension, text_position) == 216);
    CHECK(offsetof(GeoDimension, plane_x) == 240 && offsetof(GeoDimension, plane_y) == 264);
    CHECK(offsetof(GeoDimension, extents) == 288);
    CHECK(sizeof(GeoProfile) == 192);
    CHECK(offsetof(GeoProfile, closed) == 4 && offsetof(GeoProfile, mat) == 8);
    CHECK(offsetof(GeoProfile, nb_members) == 12 && offsetof(GeoProfile, z_rough) == 16);
    CHECK(offsetof(GeoProfile, z_curr) == 24 && offsetof(GeoProfile, z_finish) == 32);
    CHECK(offsetof(GeoProfile, point) == 40 && offsetof(GeoProfile, normal) == 64);
    CHECK(offsetof(GeoProfile, shape) == 88 && offsetof(GeoProfile, extents) == 136);
    CHECK(sizeof(GeoCollection) == 56 && offsetof(GeoCollection, nb_members) == 4);
    CHECK(offsetof(GeoCollection, extents) == 8);
    CHECK(sizeof(GeoSpline) == 64 && offsetof(GeoSpline, nb_pts) == 4 &&
          offsetof(GeoSpline, first_pole) == 8);
    CHECK(offsetof(GeoSpline, point_index) == 12 && offsetof(GeoSpline, extents) == 16);
    /* Sixteen doubles after the first 8 bytes: 8 + 128 = 136. */
    CHECK(sizeof(GeoModel) == 136 && offsetof(GeoModel, matrix) == 8);
    CHECK(sizeof(GeoElement) == 464);
    CHECK(offsetof(GeoElement, type) == 4 && offsetof(GeoElement, index) == 8 &&
          offsetof(GeoElement, frame) == 12);
    CHECK(offsetof(GeoElement, flags) == 16 && offsetof(GeoElement, model) == 20);
    CHECK(offsetof(GeoElement, scale) == 24 && offsetof(GeoElement, attributes) == 32);
    /* data begins where the 72 bytes of attributes end (32 + 72 = 104). Its 360 bytes match
       GeoText, the largest of the element structs checked above, and complete the 464 of
       GeoElement. */
    CHECK(offsetof(GeoElement, data) == 104 && sizeof e.data == 360);

    /* The library writes what this build reads. */
    CHECK(new_zarn_db(0) == 0);
    model = DB_Create_Model_Tmp(shift, 0);
    DB_Init_Default_Attrib();
    /* The model has to be current before DB_Build_Attrib runs, since the checks below expect the
       point to carry it and be moved by its matrix. */
    DB_Set_Model(model);
    point = DB_Create_Point_Tmp(1.5, 2.5, 3.5);
    DB_Build_Attrib(GEO_TYPE_POINT, point);
    /* The count takes in temporary elements: DB_Confirm_All_Tmp has not been called, so the point
       counts as 1 with 0 confirmed. */
    CHECK(DB_Query_Count(GEO_TYPE_POINT, &c) == 0 && c.count == 1 && c.confirmed == 0);
    /* Cleared so that the nonzero values checked below can only come from the library. */
    memset(&e, 0, sizeof e);
    CHECK(DB_Query_Element(GEO_TYPE_POINT, point, GEO_FRAME_WORLD, &e, sizeof e) == 0);
    CHECK(e.size == 464 && e.type == GEO_TYPE_POINT && e.index == point && e.frame == GEO_FRAME_WORLD);
    /* An exact comparison: any further flag bit set would fail it too. */
    CHECK(e.flags == GEO_ELEMENT_HAS_ATTRIBUTES && e.model == model && e.scale == 1.0);
    CHECK(strcmp(e.attributes.name, "PT1") == 0 && e.attributes.model == model);
    /* World coordinates are the point plus the model's shift, 1.5 + 100 = 101.5 for x. These
       values are exact in binary, so == needs no tolerance. */
    CHECK(e.data.point.point[0] == 101.5 && e.data.point.point[1] == 202.5 && e.data.point.point[2] == 303.5);
    close_zarn_db();
    printf("query_layout_test (pack %d): passed\n", QUERY_PACK);
    return 0;
}
