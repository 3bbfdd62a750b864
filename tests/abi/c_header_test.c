/* c_header_test.c -- the public header compiles as C and its layouts are
 * the ones the host shares with the library; its tables (the exports, the
 * result codes) expand in C, and its type numbers name the library's
 * tables. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "geoexport.h"

/* Returns 1 from main at the first mismatch, so later checks don't run; the do/while wrapper makes
   it one statement that takes a semicolon. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            printf("check failed: %s (line %d)\n", #cond, __LINE__); \
            return 1;                                                \
        }                                                            \
    } while (0)

typedef void (*Any_Function)(void);

/* Every export of the lists, by its address in the library. */
#define LISTED(name) (Any_Function) name,
static const Any_Function exports[] = {GEOEXPORT_EXPORTS(LISTED) GEOEXPORT_EXTRA_EXPORTS(LISTED)};
#undef LISTED

/* Every row of the result codes: the export's address, its result, its text. */
typedef struct Result_Row {
    Any_Function export_function;
    int result;
    const char *meaning;
} Result_Row;
#define ROW(name, result, text) {(Any_Function)name, result, text},
static const Result_Row results[] = {GEOEXPORT_RESULT_CODES(ROW)};
#undef ROW

/* The name DB_Build_Attrib gives the first element of a type: its tag and 1. */
static int named(int16_t type, int32_t index, const char *name) {
    const ElementAttributes *block;
    if (index != 0 || db_mark(type) != 1) return 0;
    DB_Build_Attrib(type, index);
    block = DB_Get_Element_Attribute(type, index);
    return block != NULL && strcmp(block->name, name) == 0;
}

int main(void) {
    ElementAttributes a;
    Mat4 m;
    const double v[3] = {0, 0, 1}, flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ElementRef members[2];
    int32_t member_index[1] = {0};
    size_t k;
    CHECK(sizeof(ElementAttributes) == 72);
    CHECK(offsetof(ElementAttributes, attr_flags) == 16);
    CHECK(offsetof(ElementAttributes, layers) == 20);
    CHECK(offsetof(ElementAttributes, user_long) == 56);
    CHECK(offsetof(ElementAttributes, colour) == 60);
    CHECK(offsetof(ElementAttributes, model) == 64);
    CHECK(sizeof(ElementRef) == 8);
    CHECK(sizeof(Mat4) == 128);
    a.attr_flags = (GEO_STATUS_HIDDEN << GEO_ATTR_STATUS_SHIFT) & GEO_ATTR_STATUS_MASK;
    CHECK(((a.attr_flags & GEO_ATTR_STATUS_MASK) >> GEO_ATTR_STATUS_SHIFT) == GEO_STATUS_HIDDEN);
    /* The exports link and run from C. */
    CHECK(Mat4_Set_Ident(m) == m && m[0] == 1.0 && m[1] == 0.0 && m[15] == 1.0);
    CHECK(sizeof exports / sizeof exports[0] == 32);
    for (k = 0; k < sizeof exports / sizeof exports[0]; ++k) CHECK(exports[k] != NULL);
    CHECK(sizeof results / sizeof results[0] == 48);
    for (k = 0; k < sizeof results / sizeof results[0]; ++k) {
        CHECK(results[k].export_function != NULL && results[k].result != 0);
        CHECK(results[k].meaning != NULL && strlen(results[k].meaning) > 10);
    }

    /* The type numbers are the tables the creators fill: the first element
     * of each is that type's only record, named with its tag. */
    CHECK(new_zarn_db(0) == 0);
    CHECK(db_mark(GEO_TYPE_MODEL) == 1 && db_mark(GEO_TYPE_ATTRIBUTES) == 1);
    CHECK(DB_Get_Element_Attribute(GEO_TYPE_MODEL, 0) != NULL);
    DB_Init_Default_Attrib();
    CHECK(db_mark(GEO_TYPE_LINE) == 0 && db_mark(GEO_TYPE_POLY) == 0);
    CHECK(named(GEO_TYPE_POINT, DB_Create_Point_Tmp(0, 0, 0), "PT1"));
    CHECK(named(GEO_TYPE_SEGMENT, DB_Create_Segment_Tmp(0, 0, 0, 1, 0, 0), "SEG1"));
    CHECK(named(GEO_TYPE_CIRCLE, DB_Create_Circle_3d_Tmp(0, 0, 0, 1, 0, 0, 1), "CIR1"));
    CHECK(named(GEO_TYPE_ARC, DB_Create_Arc_3d_Tmp(0, 0, 0, 1, flat, 0, 1, 0), "ARC1"));
    CHECK(named(GEO_TYPE_TEXT, DB_Create_Text_Tmp(v, v, v, "t", 1), "TEXT1"));
    members[0].type = GEO_TYPE_SEGMENT;
    members[0].index = 0;
    members[1].type = GEO_TYPE_CIRCLE;
    members[1].index = 0;
    CHECK(named(GEO_TYPE_DIMENSION,
                DB_Create_Dimension_Tmp(0, 0, 1, members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0), "DIM1"));
    CHECK(named(GEO_TYPE_PROFILE,
                DB_Create_Profile_Tmp(0, 1, members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), "PF1"));
    CHECK(named(GEO_TYPE_FAMILY, DB_Create_Family_Tmp(GEO_TYPE_SEGMENT, 1, member_index), "FAM1"));
    CHECK(named(GEO_TYPE_GROUP, DB_Create_Group_Tmp(2, members), "GRP1"));
    for (k = 0; k < 4; ++k) CHECK(db_Create_Pole_C_Tmp(v) == (int32_t)k);
    CHECK(db_mark(GEO_TYPE_POLE) == 4);
    CHECK(named(GEO_TYPE_SPLINE,
                db_Create_C_Spline_Tmp(0, 4, 0, 0, DB_Get_Element_Attribute(GEO_TYPE_POINT, 0)), "SPL1"));
    CHECK(db_mark(GEO_TYPE_MODEL) == 1 && db_mark(GEO_TYPE_ATTRIBUTES) == 11);
    close_zarn_db();
    printf("c_header_test: passed\n");
    return 0;
}
