/* c_header_test.c -- the public header compiles as C and its layouts are
 * the ones the host shares with the library. */
#include <stddef.h>
#include <stdio.h>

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

int main(void) {
    ElementAttributes a;
    Mat4 m;
    CHECK(sizeof(ElementAttributes) == 72);
    /* Sizes alone would miss two fields swapped, so offsets are pinned too: layers to user_long
       spans 36 bytes. */
    CHECK(offsetof(ElementAttributes, attr_flags) == 16);
    CHECK(offsetof(ElementAttributes, layers) == 20);
    CHECK(offsetof(ElementAttributes, user_long) == 56);
    CHECK(offsetof(ElementAttributes, colour) == 60);
    CHECK(offsetof(ElementAttributes, model) == 64);
    CHECK(sizeof(ElementRef) == 8);
    /* Sixteen doubles of 8 bytes, indexed m[0] to m[15] below. */
    CHECK(sizeof(Mat4) == 128);
    /* Only attr_flags is set; the rest of a stays indeterminate and must not be read. */
    a.attr_flags = (GEO_STATUS_HIDDEN << GEO_ATTR_STATUS_SHIFT) & GEO_ATTR_STATUS_MASK;
    CHECK(((a.attr_flags & GEO_ATTR_STATUS_MASK) >> GEO_ATTR_STATUS_SHIFT) == GEO_STATUS_HIDDEN);
    /* The exports link and run from C. */
    CHECK(Mat4_Set_Ident(m) == m && m[0] == 1.0 && m[1] == 0.0 && m[15] == 1.0);
    CHECK(new_zarn_db(0) == 0);
    /* A new database already counts one element of type 8, at index 0, before anything is created. */
    CHECK(db_mark(8) == 1);
    CHECK(DB_Get_Element_Attribute(8, 0) != NULL);
    close_zarn_db();
    printf("c_header_test: passed\n");
    return 0;
}
