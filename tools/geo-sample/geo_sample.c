/* geo_sample.c -- the smallest host: builds a database through the exports
 * and writes it as a geometry file. Written in C to show that the public
 * header serves C hosts as it is.
 *
 *   geo-sample [OUT]     writes OUT (default sample.geo) and says where
 */
#include <stdio.h>

#include "geoexport.h"

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "sample.geo";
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
    DB_Build_Attrib(8, frame); /* named REF2 */
    DB_Confirm_All_Tmp();

    if (open_geo(path) == NULL) {
        fprintf(stderr, "geo-sample: cannot create %s\n", path);
        return 2;
    }
    rc = Save_Geometry(0, "geo-sample", "1.0", 0, 1);
    if (close_geo() != 0 && rc == 0) rc = 61;
    close_zarn_db();
    if (rc != 0) {
        fprintf(stderr, "geo-sample: writing %s failed with code %d\n", path, (int)rc);
        return 1;
    }
    printf("geo-sample: wrote %s\n", path);
    return 0;
}
