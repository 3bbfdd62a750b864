/* host_segments.c -- a host as a user meets it: a fresh process that
 * creates `count` named segments, saves them to one geometry file and
 * exits. Segment k runs from (k, 0, 0) to (k + 1, 2, 0), as the other
 * writers of this folder draw it.
 *
 *   host_segments OUT.geo COUNT
 */
#include <stdio.h>
#include <stdlib.h>

#include "geoexport.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: host_segments OUT.geo COUNT\n");
        return 2;
    }
    char *end = NULL;
    const long count = strtol(argv[2], &end, 10);
    if (*end != '\0' || count < 0) {
        fprintf(stderr, "host_segments: COUNT must be a number, not %s\n", argv[2]);
        return 2;
    }
    if (new_zarn_db(0) != 0) {
        fprintf(stderr, "host_segments: new_zarn_db failed\n");
        return 1;
    }
    DB_Init_Default_Attrib();
    for (long k = 0; k < count; ++k) {
        const double x = (double)k;
        DB_Build_Attrib(GEO_TYPE_SEGMENT, DB_Create_Segment_Tmp(x, 0, 0, x + 1, 2, 0));
    }
    DB_Confirm_All_Tmp();
    if (open_geo(argv[1]) == NULL) {
        fprintf(stderr, "host_segments: cannot open %s\n", argv[1]);
        return 1;
    }
    const int32_t rc = Save_Geometry(0, "host_segments", "1.0", 0, 1);
    const int32_t closed = close_geo();
    if (rc != 0 || closed != 0) {
        fprintf(stderr, "host_segments: the save of %s failed (%d, %d)\n", argv[1], (int)rc, (int)closed);
        return 1;
    }
    return 0;
}
