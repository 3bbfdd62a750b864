/* null_pointers_test.c -- every export that takes a pointer, called with
 * each of its pointers NULL, with a database and without one: each returns
 * its failure value (-1, NULL or 61) and the process goes on. Built as C
 * against the shipped library, on every target. */
#include <stdio.h>
#include <string.h>

#include "geoexport.h"

static int g_failures = 0;

#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            printf("check failed: %s (line %d)\n", #cond, __LINE__); \
            ++g_failures;                                            \
        }                                                            \
    } while (0)

static const double kXyz[3] = {1.0, 2.0, 3.0};
static const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/* The queries' codes for a model 0 that is not there (no database: an
 * unregistered type; after a close: an index past the end) and for one
 * that is (a NULL out pointer). */
static void Query_With_Nulls(int32_t missing) {
    ElementRef refs[1];
    double xyz[3];
    uint32_t n = 0;
    const int32_t null_out = missing != 0 ? missing : 5;
    CHECK(DB_Query_Count(GEO_TYPE_MODEL, NULL) == (missing == 1 ? 1 : 5));
    CHECK(DB_Query_Element(GEO_TYPE_MODEL, 0, GEO_FRAME_WORLD, NULL, sizeof(GeoElement)) == null_out);
    CHECK(DB_Query_Members(GEO_TYPE_MODEL, 0, NULL, 1, &n) == null_out);
    CHECK(DB_Query_Members(GEO_TYPE_MODEL, 0, refs, 1, NULL) == null_out);
    /* No spline in any of them: the index is past the end first. */
    CHECK(DB_Query_Poles(0, GEO_FRAME_WORLD, NULL, 1, &n) == 2);
    CHECK(DB_Query_Poles(0, GEO_FRAME_WORLD, xyz, 1, NULL) == 2);
}

/* Every pointer argument NULL, one at a time, then all of them. */
static void Call_With_Nulls(void) {
    const ElementRef refs[1] = {{0, 0}};
    CHECK(Mat4_Set_Ident(NULL) == NULL);
    CHECK(DB_Create_Model_Tmp(NULL, -1) == -1);
    CHECK(DB_Create_Arc_3d_Tmp(0, 0, 0, 1, NULL, 0, 1, 0) == -1);
    CHECK(DB_Create_Text_Tmp(NULL, kXyz, kXyz, "t", 1) == -1);
    CHECK(DB_Create_Text_Tmp(kXyz, NULL, kXyz, "t", 1) == -1);
    CHECK(DB_Create_Text_Tmp(kXyz, kXyz, NULL, "t", 1) == -1);
    CHECK(DB_Create_Text_Tmp(NULL, NULL, NULL, NULL, 1) == -1);
    CHECK(DB_Create_Dimension_Tmp(0, 0, 1, NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2) == -1);
    CHECK(DB_Create_Profile_Tmp(0, 1, NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0) == -1);
    CHECK(DB_Create_Family_Tmp(0, 1, NULL) == -1);
    CHECK(DB_Create_Group_Tmp(1, NULL) == -1);
    CHECK(db_Create_Pole_C_Tmp(NULL) == -1);
    CHECK(db_Create_C_Spline_Tmp(0, 3, 0, -1, NULL) == -1);
    CHECK(open_geo(NULL) == NULL);
    (void)refs;
}

int main(void) {
    char path[64];
    /* Before any database: nothing exists to work on. */
    Call_With_Nulls();
    Query_With_Nulls(1);
    CHECK(Save_Geometry(0, NULL, NULL, 0, 1) == 61); /* and no file open */

    CHECK(new_zarn_db(0) == 0);
    Call_With_Nulls();
    Query_With_Nulls(0);
    /* A text itself may be NULL: it is written as an empty text. */
    CHECK(DB_Create_Text_Tmp(kXyz, kXyz, kXyz, NULL, 1) == 0);
    /* Members may be NULL when there are none. */
    CHECK(DB_Create_Group_Tmp(0, NULL) == 0);
    CHECK(DB_Create_Arc_3d_Tmp(0, 0, 0, 1, kIdentity3, 0, 1, 0) == 0);
    /* Save_Geometry writes a NULL name or version as an empty text. */
    DB_Confirm_All_Tmp();
    snprintf(path, sizeof path, "null_pointers_%d.geo", 1);
    CHECK(open_geo(path) != NULL);
    CHECK(Save_Geometry(0, NULL, NULL, 0, 0) == 0);
    CHECK(close_geo() == 0);
    remove(path);
    close_zarn_db();

    /* After a close the calls still return their codes. */
    Call_With_Nulls();
    Query_With_Nulls(2);
    if (g_failures != 0) {
        printf("null_pointers_test: %d checks failed\n", g_failures);
        return 1;
    }
    printf("null_pointers_test: passed\n");
    return 0;
}
