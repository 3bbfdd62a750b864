/* dll_version.c -- the version resource of the DLL, as Windows reads it,
 * carries the version of the header: the fixed file and product versions
 * MAJOR.MINOR.PATCH.0 and the FileVersion and ProductVersion texts; the
 * description names the DLL's width (the test's own: it loads no DLL of
 * another); CompanyName and LegalCopyright are the holder and the line
 * "Copyright (c) YEAR HOLDER" of the LICENSE file.
 *
 *   dll_version PATH\geoexport.dll LICENSE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "geoexport.h"

/* Compares the version resource of the DLL given as the argument with the macros of geoexport.h.
   main loads the resource into one block, and the pointers VerQueryValueA gives out lie inside it,
   so it is freed after the last check. A failed check is counted here and the run goes on, so one
   run reports several mismatches; a load failure returns at once. */
static int failures = 0;

static void expect(int ok, const char *what) {
    if (!ok) {
        printf("dll_version: %s\n", what);
        ++failures;
    }
}

/* An entry that is not found gives an empty string, so main can pass the result straight to
   strcmp. */
static const char *text(void *info, const char *name) {
    char key[96];
    char *value = NULL;
    UINT length = 0;
    /* Strings stored under another language and code page pair than 040904B0 are not found. */
    snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
    if (!VerQueryValueA(info, key, (void **)&value, &length) || value == NULL) return "";
    return value;
}

int main(int argc, char **argv) {
    DWORD ignored = 0, size;
    void *info;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    const DWORD ms = (GEOEXPORT_VERSION_MAJOR << 16) | GEOEXPORT_VERSION_MINOR;
    const DWORD ls = (DWORD)GEOEXPORT_VERSION_PATCH << 16;

    if (argc != 3) {
        printf("usage: dll_version DLL LICENSE\n");
        return 2;
    }
    /* The copyright line of the license, and its holder after the year. */
    char copyright[256] = "";
    const char *holder = NULL;
    FILE *license = fopen(argv[2], "r");
    while (license != NULL && fgets(copyright, sizeof copyright, license) != NULL) {
        if (strncmp(copyright, "Copyright (c) ", 14) == 0) break;
        copyright[0] = '\0';
    }
    if (license != NULL) fclose(license);
    copyright[strcspn(copyright, "\r\n")] = '\0';
    if (copyright[0] != '\0') {
        holder = copyright + 14;
        while (*holder >= '0' && *holder <= '9') ++holder;
        if (*holder == ' ') ++holder;
    }
    if (holder == NULL || *holder == '\0') {
        printf("dll_version: no line \"Copyright (c) YEAR HOLDER\" in %s\n", argv[2]);
        return 1;
    }
    char legal[300];
    snprintf(legal, sizeof legal, "%s, MIT license", copyright);
    const char *description = sizeof(void *) == 4 ? "geoexport geometry export library (32-bit)"
                                                  : "geoexport geometry export library (64-bit)";
    size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        printf("dll_version: %s has no version resource (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    info = malloc(size);
    if (info == NULL || !GetFileVersionInfoA(argv[1], 0, size, info)) {
        printf("dll_version: cannot read the version resource of %s\n", argv[1]);
        return 1;
    }
    expect(VerQueryValueA(info, "\\", (void **)&fixed, &length) && fixed != NULL && length >= sizeof *fixed &&
               fixed->dwSignature == 0xFEEF04BD,
           "no fixed file information");
    if (fixed != NULL) {
        expect(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls, "file version");
        expect(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls, "product version");
        expect(fixed->dwFileType == VFT_DLL, "file type is not VFT_DLL");
    }
    expect(strcmp(text(info, "FileVersion"), GEOEXPORT_VERSION_STRING) == 0, "FileVersion text");
    expect(strcmp(text(info, "ProductVersion"), GEOEXPORT_VERSION_STRING) == 0, "ProductVersion text");
    expect(strcmp(text(info, "OriginalFilename"), "geoexport.dll") == 0, "OriginalFilename text");
    expect(strcmp(text(info, "FileDescription"), description) == 0, "FileDescription text (the width)");
    expect(strcmp(text(info, "CompanyName"), holder) == 0, "CompanyName text");
    expect(strcmp(text(info, "LegalCopyright"), legal) == 0, "LegalCopyright text");
    free(info);
    if (failures == 0) printf("dll_version: %s is version %s\n", argv[1], GEOEXPORT_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
