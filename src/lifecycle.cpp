// lifecycle.cpp -- the database's lifecycle exports, above every layer: they
// hand the element modules' record codecs down to the registry and create
// what a first database holds.
#include "lifecycle.h"

#include "db/creation.h"
#include "db/models.h"
#include "db/registry.h"
#include "elements/codecs.h"
#include "fileio/geometry_file.h"
#include "geom/matrix.h"
#include "geoexport.h"
#include "runtime/fp_env.h"
#include "runtime/trace.h"

int32_t new_zarn_db(int32_t flags) {
    const FpExportScope fp_scope;
    if (Database_Open(flags, kElementKinds, kElementKindCount)) {
        // The first database of a process holds the confirmed identity
        // model 0.
        Mat4 identity;
        Mat4_Identity(identity);
        Model_Create(identity, -1);
        Confirm_All();
    }
    return 0;
}

void close_zarn_db(void) { Database_Close(); }

void Library_Release(void) {
    if (Geometry_File_Current() != nullptr) close_geo();
    Database_Shutdown();
    Trace_Release();
}
