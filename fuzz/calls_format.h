// calls_format.h -- the input format of the call-sequence fuzzer, shared by
// the target (calls_fuzz.cpp, whose opening comment describes the format)
// and its seed writer (calls_seeds.cpp).
#ifndef GEOEXPORT_FUZZ_CALLS_FORMAT_H
#define GEOEXPORT_FUZZ_CALLS_FORMAT_H

#include <cstdint>

#include "geoexport.h"

namespace callsfuzz {

// One opcode byte, taken modulo kOpCount: the 26 exports of the host
// interface in the order of the public header (GEOEXPORT_EXPORTS), then the
// meta operations.
enum Op : uint8_t {
#define CALLS_EXPORT_OP(name) kOp_##name,
    GEOEXPORT_EXPORTS(CALLS_EXPORT_OP)
#undef CALLS_EXPORT_OP
        kSaveNow,  // open a fresh file, save, close, check the file
    kReopen,       // close_zarn_db then new_zarn_db
    kFault,        // make the heap beneath the allocator fail
    kOpCount
};
// Every export has its case in Run_Op (calls_fuzz.cpp), which runs any
// other opcode as kFault.
static_assert(kSaveNow == 26, "an export came or went: give it its case in calls_fuzz.cpp's Run_Op");

// The short names the target and the seed writer use.
constexpr Op kNewDb = kOp_new_zarn_db, kCloseDb = kOp_close_zarn_db,
             kInitDefault = kOp_DB_Init_Default_Attrib, kSetPen = kOp_DB_Set_Pen,
             kSetLayer = kOp_DB_Set_Layer, kSetModel = kOp_DB_Set_Model, kBuildAttrib = kOp_DB_Build_Attrib,
             kGetAttrib = kOp_DB_Get_Element_Attribute, kConfirm = kOp_DB_Confirm_All_Tmp,
             kMark = kOp_db_mark, kCreateModel = kOp_DB_Create_Model_Tmp, kMatIdent = kOp_Mat4_Set_Ident,
             kPoint = kOp_DB_Create_Point_Tmp, kSegment = kOp_DB_Create_Segment_Tmp,
             kCircle = kOp_DB_Create_Circle_3d_Tmp, kArc = kOp_DB_Create_Arc_3d_Tmp,
             kText = kOp_DB_Create_Text_Tmp, kDimension = kOp_DB_Create_Dimension_Tmp,
             kProfile = kOp_DB_Create_Profile_Tmp, kFamily = kOp_DB_Create_Family_Tmp,
             kGroup = kOp_DB_Create_Group_Tmp, kPole = kOp_db_Create_Pole_C_Tmp,
             kSpline = kOp_db_Create_C_Spline_Tmp, kOpenGeo = kOp_open_geo, kSave = kOp_Save_Geometry,
             kCloseGeo = kOp_close_geo;

// Selector of a double (byte modulo kDoubleSelectors).
enum DoubleSel : uint8_t {
    kDZero,
    kDNegZero,
    kDNaN,
    kDInf,
    kDNegInf,
    kDMax,
    kDNegMax,
    kDMin,         // smallest normal
    kDDenorm,      // smallest subnormal
    kDHuge,        // 1e300
    kDTinyNeg,     // -1e-300
    kDRaw,         // 8 bytes follow: the bit pattern
    kDInt8,        // 1 byte follows: a signed integer value
    kDFrac,        // 2 bytes follow: a signed 16-bit value / 64
    kDNaNPayload,  // 1 byte follows: sign and payload of a NaN
    kDThousands,   // 2 bytes follow: a signed 16-bit value * 1000
    kDoubleSelectors
};

// Selector of a 32-bit integer (byte modulo kIntSelectors).
enum IntSel : uint8_t {
    kIZero,
    kIMinusOne,
    kIMin,
    kIMax,
    kIInt8,  // 1 byte follows, signed
    kIRaw,   // 4 bytes follow
    kIByte,  // 1 byte follows, 0 to 255
    kIHigh,  // 1 byte follows: 0x10000 + byte (a type with high bits set)
    kIntSelectors
};

// Selector bytes below kPick choose something that exists (a live element,
// a listed type, a small count); from kPick on, a hostile value follows.
constexpr uint8_t kPick = 0xE0;

// The types a "pick" selector chooses among: every type with a creator,
// the attribute blocks (30), the poles (31), and two registered types that
// never hold records.
constexpr int16_t kPickTypes[] = {GEO_TYPE_POINT,     GEO_TYPE_SEGMENT, GEO_TYPE_CIRCLE,  GEO_TYPE_ARC,
                                  GEO_TYPE_SPLINE,    GEO_TYPE_MODEL,   GEO_TYPE_PROFILE, GEO_TYPE_TEXT,
                                  GEO_TYPE_DIMENSION, GEO_TYPE_FAMILY,  GEO_TYPE_GROUP,   GEO_TYPE_ATTRIBUTES,
                                  GEO_TYPE_POLE,      GEO_TYPE_LINE,    GEO_TYPE_POLY};
constexpr int kPickTypeCount = sizeof kPickTypes / sizeof kPickTypes[0];

// Hostile member counts (selector byte - kPick, modulo 8).
enum CountSel : uint8_t {
    kNMax,       // the largest count the export accepts
    kNMaxPlus1,  // one more: refused
    kNAll,       // 0xFFFF: refused
    kN4096,
    kNRaw,        // 2 bytes follow
    kNNullArray,  // 1 byte follows: a count of 1 to 8 with a null array
    kNZeroNull,   // a count of 0 with a null array
    kN4097,
};

// Strings (byte modulo 8).
enum StringSel : uint8_t {
    kSNull,
    kSShort1,  // 1 byte follows: length (modulo 64), then the bytes
    kSShort2,
    kSShort3,
    kS255,
    kS256,
    kS300,  // 1 byte follows: 300 + byte characters
    kS70000,
};

// Vectors of three doubles: byte modulo 8 == kVNull gives a null pointer,
// anything else three doubles.
constexpr uint8_t kVNull = 7;

// Arc orientations and model matrices (byte modulo 4).
enum MatrixSel : uint8_t { kMIdentity, kMValues, kMTurned, kMNull };

// Edits of an attribute block after DB_Get_Element_Attribute (byte modulo 8).
enum EditSel : uint8_t {
    kENone,
    kEModel,   // a model selector follows
    kEName,    // 12 bytes follow, not necessarily NUL-terminated
    kEFlags,   // 4 bytes follow
    kELayers,  // 32 bytes follow
    kEPen,     // 2 bytes follow: colour, pen
    kEUser,    // 8 bytes follow: group_links, user_word, user_long
    kEAll,     // 72 bytes follow: the whole block
};

// Attribute blocks given to db_Create_C_Spline_Tmp (byte modulo 4).
enum SplineAttrSel : uint8_t { kAElement, kALocal, kANull, kADefault };

// Paths of open_geo (byte modulo 5).
enum PathSel : uint8_t { kPFile, kPNull, kPEmpty, kPMissingDir, kPDirectory, kPathSelectors };

// Pole runs (selector byte - kPick, modulo 4), for a selector of kPick or more.
enum PoleRunSel : uint8_t { kR4096, kR4097, kRByte16, kR3 };

// Spline pole counts (selector byte - kPick, modulo 4).
enum SplineCountSel : uint8_t { kC4096, kC4097, kC2, kCRaw };

}  // namespace callsfuzz

#endif
