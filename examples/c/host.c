/* host.c -- a host in C: checks that the library it loaded is the one its
 * header describes, draws a small plate (a frame, an outline, a bore, a
 * label, the outline as a profile and a group), writes it, and reads the
 * file back to check what it holds. Every result is checked, as a host
 * should.
 *
 *   geoexport_c_host OUT.geo [VERSION]
 *
 * VERSION, when given, is the version the library must report. Exit status
 * 0 when all went well, 1 otherwise (with a message on stderr).
 */
#include <stdio.h>
#include <string.h>

#include "geoexport.h"

static int fail(const char *what, long value) {
    fprintf(stderr, "geoexport_c_host: %s (%ld)\n", what, value);
    return 1;
}

/* What the failure result of an export means, in the header's words. */
static const char *meaning(const char *export_name, int32_t result) {
#define HOST_MEANING(name, code, text) \
    if (result == (code) && strcmp(export_name, #name) == 0) return text;
    GEOEXPORT_RESULT_CODES(HOST_MEANING)
#undef HOST_MEANING
    return "a result the header does not document";
}

static int failed_call(const char *export_name, int32_t result) {
    fprintf(stderr, "geoexport_c_host: %s returned %ld: %s\n", export_name, (long)result,
            meaning(export_name, result));
    return 1;
}

int main(int argc, char **argv) {
    const char *path;
    const char *loaded = geoexport_version();
    static const double corners[5][2] = {{0, 0}, {120, 0}, {120, 80}, {0, 80}, {0, 0}};
    const double origin[3] = {10.0, 70.0, 0.0};
    const double x_axis[3] = {1.0, 0.0, 0.0};
    const double y_axis[3] = {0.0, 1.0, 0.0};
    ElementRef outline[4];
    Mat4 frame;
    int32_t model, index, rc;
    int k;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: geoexport_c_host OUT.geo [VERSION]\n");
        return 2;
    }
    path = argv[1];
    /* The header this host was compiled with and the library it runs with
     * must agree; a host would refuse to go on otherwise. */
    if (strcmp(loaded, GEOEXPORT_VERSION_STRING) != 0) {
        fprintf(stderr, "geoexport_c_host: library %s, header %s\n", loaded, GEOEXPORT_VERSION_STRING);
        return 1;
    }
    if (argc == 3 && strcmp(loaded, argv[2]) != 0) {
        fprintf(stderr, "geoexport_c_host: library %s, expected %s\n", loaded, argv[2]);
        return 1;
    }

    new_zarn_db(0);
    DB_Init_Default_Attrib();
    DB_Set_Pen(1, 1);
    DB_Set_Layer(2);

    /* The plate's own frame, 50 units up from the world's. */
    Mat4_Set_Ident(frame);
    frame[11] = 50.0;
    model = DB_Create_Model_Tmp(frame, -1);
    if (model < 0) return fail("no model", model);
    DB_Build_Attrib(GEO_TYPE_MODEL, model);
    DB_Set_Model(model);

    for (k = 0; k < 4; ++k) {
        index = DB_Create_Segment_Tmp(corners[k][0], corners[k][1], 0.0, corners[k + 1][0], corners[k + 1][1],
                                      0.0);
        if (index < 0) return fail("no segment", index);
        DB_Build_Attrib(GEO_TYPE_SEGMENT, index);
        outline[k].type = GEO_TYPE_SEGMENT;
        outline[k].index = index;
    }
    DB_Set_Pen(3, 1);
    index = DB_Create_Circle_3d_Tmp(60.0, 40.0, 0.0, 15.0, 0.0, 0.0, 1.0);
    if (index < 0) return fail("no circle", index);
    DB_Build_Attrib(GEO_TYPE_CIRCLE, index);
    index = DB_Create_Text_Tmp(origin, x_axis, y_axis, "PLATE 120x80", 5.0);
    if (index < 0) return fail("no text", index);
    DB_Build_Attrib(GEO_TYPE_TEXT, index);
    index = DB_Create_Profile_Tmp(0, 4, outline, -10.0, 0.0, -10.0, 0.0, 0.0, 0.0, 120.0, 80.0, 0.0, 0.0, 0.0,
                                  0.0, 1, 0);
    if (index < 0) return fail("no profile", index);
    DB_Build_Attrib(GEO_TYPE_PROFILE, index);
    index = DB_Create_Group_Tmp(4, outline);
    if (index < 0) return fail("no group", index);
    DB_Build_Attrib(GEO_TYPE_GROUP, index);
    DB_Confirm_All_Tmp();

    if (open_geo(path) == NULL) return failed_call("open_geo", -1);
    rc = Save_Geometry(0, "geoexport_c_host", GEOEXPORT_VERSION_STRING, 0, 1);
    if (close_geo() != 0 && rc == 0) return failed_call("close_geo", -1);
    if (rc != 0) return failed_call("Save_Geometry", rc);
    close_zarn_db();

    /* Read it back into an empty database: the counts come back, the
     * element names too. */
    new_zarn_db(0);
    rc = Load_Geometry(path);
    if (rc != 0) return failed_call("Load_Geometry", rc);
    if (db_mark(GEO_TYPE_SEGMENT) != 4) return fail("segments after the load", db_mark(GEO_TYPE_SEGMENT));
    if (db_mark(GEO_TYPE_CIRCLE) != 1) return fail("circles after the load", db_mark(GEO_TYPE_CIRCLE));
    if (db_mark(GEO_TYPE_MODEL) != 2) return fail("models after the load", db_mark(GEO_TYPE_MODEL));
    {
        const ElementAttributes *bore = DB_Get_Element_Attribute(GEO_TYPE_CIRCLE, 0);
        if (bore == NULL || strcmp(bore->name, "CIR1") != 0 || bore->colour != 3 || bore->model != model)
            return fail("the circle's attributes after the load", 0);
    }
    close_zarn_db();
    printf("geoexport_c_host: library %s wrote %s and read it back\n", loaded, path);
    return 0;
}
