// types.cpp -- the element types a geometry file can name, and the names of
// the sections.
#include <string>

#include "geofmt.h"

namespace geofmt {
namespace {

// Every type a database can register, with its section code. Types never
// registered are absent: their directory entries hold code 0.
const TypeInfo kTypes[] = {
    {0, 101, "PT", "points", true, true},
    {1, 102, "L", "lines", true, true},
    {2, 103, "SEG", "segments", true, true},
    {3, 104, "CIR", "circles", true, true},
    {4, 105, "ARC", "arcs", true, true},
    {5, 130, "SPL", "splines", true, true},
    {6, 131, "SURF", "surfaces", true, false},
    {8, 107, "REF", "models", true, true},
    {10, 80, "SET", "sets", true, true},
    {11, 120, "PF", "profiles", true, true},
    {13, 108, "TEXT", "texts", true, true},
    {14, 110, "POLY", "polylines", true, true},
    {15, 109, "DIM", "dimensions", true, true},
    {20, 61, "FAM", "families", true, true},
    {21, 60, "GRP", "groups", true, true},
    {30, 10, "", "attributes", false, true},
    {31, 132, "", "poles", false, true},
    {32, 133, "", "surface poles", false, false},
    {36, 111, "", "type 36 records", false, true},
    {40, 300, "TL", "tools", true, false},
    {41, 301, "FACE", "faces", true, false},
    {42, 302, "OP", "operations", true, false},
    {43, 303, "", "type 43 records", false, false},
    {44, 304, "", "type 44 records", false, false},
    {45, 305, "", "type 45 records", false, false},
    {46, 306, "", "type 46 records", false, false},
    {47, 307, "", "type 47 records", false, false},
    {48, 308, "", "type 48 records", false, false},
    {49, 309, "", "type 49 records", false, false},
    {50, 310, "", "type 50 records", false, false},
    {51, 315, "MACH", "machining", true, false},
    {52, 316, "", "type 52 records", false, false},
    {53, 322, "", "type 53 records", false, false},
    {54, 317, "", "type 54 records", false, false},
    {55, 324, "", "type 55 records", false, false},
    {59, 326, "AXIS", "axes", true, false},
    {63, 138, "", "type 63 records", false, true},
    {64, 139, "DBL", "type 64 records", true, true},
    {80, 380, "TUEL", "type 80 records", true, false},
};

}  // namespace

// Scans the table from the top and returns the first entry of that type. The numbers have gaps (7,
// 9 and 12, for instance), so type is no index into the table, and a number in a gap or a negative
// one gives null. The pointer leads into the static table: it stays valid while the program runs
// and is not to be freed.
const TypeInfo *Type_Info(int type) {
    for (const TypeInfo &t : kTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

// The reverse search, by section code. The codes do not rise with the types (type 10 has code 80,
// type 11 has 120), so this is a scan too. No code occurs twice in the table, and a new entry must
// keep it so, since only the first match is returned.
const TypeInfo *Type_Of_Code(uint16_t code) {
    for (const TypeInfo &t : kTypes) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

// The sections that belong to no element type are named by the switch; other codes take the plural
// name from the type table. So 132 gives "poles", and 7, found in neither, gives "unknown".
std::string Section_Name(uint16_t code) {
    switch (code) {
        case 1:
            return "header";
        case 2:
            return "directory";
        case 40:
            return "section 40";
        case 90:
            return "setup tolerances";
        case 100:
            return "setup 100";
        case 122:
            return "setup limits";
        case 123:
            return "setup 123";
        default:
            break;
    }
    if (const TypeInfo *t = Type_Of_Code(code)) return t->name;
    return "unknown";
}

// Layer 0 is the highest bit of the first byte. Layer 10 is in byte 10 / 8 = 1, shifted down by 7
// - 2 = 5, the bit 0x20. The range is tested first, so that no n reads outside the 32 bytes.
bool Layer_Set(const uint8_t layers[32], int n) {
    if (n < 0 || n > 255) return false;
    return (layers[n / 8] >> (7 - n % 8)) & 1;
}

}  // namespace geofmt
