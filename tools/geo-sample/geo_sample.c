/* geo_sample.c -- the smallest host: builds a database through the exports
 * and writes it as a geometry file. Written in C to show that the public
 * header serves C hosts as it is; its command line (geo_sample_main.cpp) is
 * the one every tool shares.
 */
#include <stdio.h>

#include "geoexport.h"

int32_t geo_sample_write(const char *path, void (*clear_error)(void), int (*take_error)(void), int *error);

/* Builds the sample database and saves it to path: 0, 2 when the file
 * cannot be created, or the library's code of a failed save. For a failed
 * open or save, *error is take_error() right after the call (the system's
 * error it left, 0 for none), clear_error() having been called just
 * before it. */
int32_t geo_sample_write(const char *path, void (*clear_error)(void), int (*take_error)(void), int *error) {
    Mat4 placement;
    int32_t frame, rc;

    new_zarn_db(0);           /* registry, tables, identity model 0 */
    DB_Init_Default_Attrib(); /* status normal, no model */
    DB_Set_Pen(3, 1);
    DB_Set_Layer(1);
    DB_Set_Model(0);

    /* A second frame, 100 units along X from the world origin. */
    Mat4_Set_Ident(placement);
    placement[3] = 100.0;
    frame = DB_Create_Model_Tmp(placement, 0);
    DB_Build_Attrib(GEO_TYPE_MODEL, frame); /* named REF2 */
    DB_Confirm_All_Tmp();

    *error = 0;
    clear_error();
    if (open_geo(path) == NULL) {
        *error = take_error();
        close_zarn_db();
        return 2;
    }
    clear_error();
    rc = Save_Geometry(0, "geo-sample", "1.0", 0, 1);
    if (rc != 0) *error = take_error();
    clear_error();
    if (close_geo() != 0 && rc == 0) {
        rc = 61;
        *error = take_error();
    }
    close_zarn_db();
    return rc;
}
