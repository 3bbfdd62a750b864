/* ordinals_test.c -- the DLL gives each export the ordinal it was given
 * when it first appeared, so that a host that imports by number finds the
 * same function in a later version. The numbers are written here by hand:
 * the 26 of the host interface in the header's order, then the extras in
 * theirs. A new export takes the next number; none of these ever changes.
 * Windows' own loader reads the table: GetProcAddress by number and by name
 * must give the same address. */
#include <stdio.h>
#include <windows.h>

typedef struct Pinned {
    WORD ordinal;
    const char *name;
} Pinned;

static const Pinned kPinned[] = {
    {1, "new_zarn_db"},
    {2, "close_zarn_db"},
    {3, "DB_Init_Default_Attrib"},
    {4, "DB_Set_Pen"},
    {5, "DB_Set_Layer"},
    {6, "DB_Set_Model"},
    {7, "DB_Build_Attrib"},
    {8, "DB_Get_Element_Attribute"},
    {9, "DB_Confirm_All_Tmp"},
    {10, "db_mark"},
    {11, "DB_Create_Model_Tmp"},
    {12, "Mat4_Set_Ident"},
    {13, "DB_Create_Point_Tmp"},
    {14, "DB_Create_Segment_Tmp"},
    {15, "DB_Create_Circle_3d_Tmp"},
    {16, "DB_Create_Arc_3d_Tmp"},
    {17, "DB_Create_Text_Tmp"},
    {18, "DB_Create_Dimension_Tmp"},
    {19, "DB_Create_Profile_Tmp"},
    {20, "DB_Create_Family_Tmp"},
    {21, "DB_Create_Group_Tmp"},
    {22, "db_Create_Pole_C_Tmp"},
    {23, "db_Create_C_Spline_Tmp"},
    {24, "open_geo"},
    {25, "Save_Geometry"},
    {26, "close_geo"},
    {27, "geoexport_version"},
    {28, "Load_Geometry"},
    {29, "DB_Query_Count"},
    {30, "DB_Query_Element"},
    {31, "DB_Query_Members"},
    {32, "DB_Query_Poles"},
};

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage: ordinals_test GEOEXPORT.DLL\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        printf("cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    int wrong = 0;
    for (size_t k = 0; k < sizeof kPinned / sizeof kPinned[0]; ++k) {
        const FARPROC by_name = GetProcAddress(dll, kPinned[k].name);
        const FARPROC by_number = GetProcAddress(dll, (LPCSTR)(ULONG_PTR)kPinned[k].ordinal);
        if (by_name == NULL || by_number != by_name) {
            printf("%s: ordinal %u %s\n", kPinned[k].name, (unsigned)kPinned[k].ordinal,
                   by_name == NULL ? "has no such export" : "names another export");
            ++wrong;
        }
    }
    printf("%d of %u exports at their pinned ordinals\n", (int)(sizeof kPinned / sizeof kPinned[0]) - wrong,
           (unsigned)(sizeof kPinned / sizeof kPinned[0]));
    return wrong == 0 ? 0 : 1;
}
