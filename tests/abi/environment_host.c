/* environment_host.c -- a host that names a trace log the Windows way,
 * SetEnvironmentVariableA before LoadLibraryA, which changes the process's
 * environment but not the C runtime's copy of it: the DLL's trace channel
 * must write to that log all the same.
 *
 *   environment_host GEOEXPORT.DLL VARIABLE LOG
 *
 * The host builds a little, loads a file that is no geometry file (a
 * failure the general channel reports) and closes the database (the
 * channels of the allocations report the releases); the log must then
 * hold lines. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "geoexport.h"

#define RESOLVE(name) \
    __typeof__(&name) p_##name = (__typeof__(&name))(void (*)(void))GetProcAddress(dll, #name)

int main(int argc, char **argv) {
    if (argc != 4) {
        printf("usage: environment_host GEOEXPORT.DLL VARIABLE LOG\n");
        return 2;
    }
    const char *variable = argv[2];
    const char *log = argv[3];
    DeleteFileA(log);
    if (!SetEnvironmentVariableA(variable, log)) {
        printf("SetEnvironmentVariableA failed\n");
        return 1;
    }
    /* The C runtime's copy does not have it: only the process's does. */
    if (getenv(variable) != NULL) {
        printf("the C runtime sees %s: the case is not the one tested\n", variable);
        return 1;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        printf("cannot load %s\n", argv[1]);
        return 1;
    }
    RESOLVE(new_zarn_db);
    RESOLVE(DB_Create_Segment_Tmp);
    RESOLVE(DB_Confirm_All_Tmp);
    RESOLVE(Load_Geometry);
    RESOLVE(close_zarn_db);
    if (!p_new_zarn_db || !p_DB_Create_Segment_Tmp || !p_DB_Confirm_All_Tmp || !p_Load_Geometry ||
        !p_close_zarn_db) {
        printf("an export is missing\n");
        return 1;
    }
    const char junk_name[] = "environment_host.junk";
    FILE *junk = fopen(junk_name, "wb");
    if (junk == NULL || fputs("not a geometry file", junk) < 0 || fclose(junk) != 0) {
        printf("cannot write %s\n", junk_name);
        return 1;
    }
    p_new_zarn_db(0);
    p_DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1);
    p_DB_Confirm_All_Tmp();
    p_close_zarn_db();
    const int32_t loaded = p_Load_Geometry(junk_name);
    p_close_zarn_db();
    remove(junk_name);

    WIN32_FILE_ATTRIBUTE_DATA data;
    const unsigned long size =
        GetFileAttributesExA(log, GetFileExInfoStandard, &data) ? (unsigned long)data.nFileSizeLow : 0;
    printf("%s: Load_Geometry of a junk file %d, log %lu bytes\n", variable, (int)loaded, size);
    return loaded != 0 && size > 0 ? 0 : 1;
}
