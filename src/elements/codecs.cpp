// codecs.cpp -- the table of record codecs that the registry installs.
#include "elements/codecs.h"

#include "db/attributes.h"
#include "db/models.h"
#include "elements/arcs.h"
#include "elements/element_types.h"
#include "elements/points.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/profiles.h"
#include "elements/texts.h"
#include "elements/splines.h"
#include "elements/element_extents.h"
#include "elements/model_records.h"
#include "fileio/framing.h"
#include "fileio/geometry_file.h"

// Binds each element kind to the functions that save, load, free, check and bound its records, in
// one constant table. Kind fills a row for a type with a record struct, and Recordless fills one
// for a type without; the attribute and model rows are spelled out in full. A row's layout
// function takes the file version and returns the shape and sizes a load checks the section
// against; only the arc's answer changes with the version. Kinds without records share the two
// handlers below: saving clears the section flag, and loading accepts nothing but an empty
// section.
int16_t Recordless_Write(GeoFile * /*stream*/, int16_t *section_flag) {
    *section_flag = 0;
    return 0;
}

int16_t Recordless_Read(GeoFile * /*stream*/, uint16_t /*version*/, uint32_t count) {
    // The stream is not advanced, so a non-zero count must end in an error: with a count of 3
    // reported as success, the next read would start at the first of those three records instead
    // of after them.
    return count == 0 ? 0 : 62;
}

namespace {

constexpr uint8_t kAttr = kKindHasAttributes;
// Families and groups take kAttr instead: they carry attributes and a box of their members, but
// are not flagged geometric themselves.
constexpr uint8_t kAttrGeo = kKindHasAttributes | kKindGeometric;

// A kind whose records the library keeps: its own source pair gives the
// record struct and the handlers.
template <class Record>
constexpr ElementKind Kind(ElementType type, const char *tag, uint16_t size, uint16_t code, uint8_t flags,
                           WriteHandler write, ReadHandler read, ReleaseHandler release, LayoutHandler layout,
                           ExtentsHandler extents) {
    // The size argument is the record's size on the 32-bit host, while sizeof(Record) is its size
    // in this build; the two can differ where the struct holds a pointer, as a family does. The
    // compiler does not tie Record to the handlers: an extents handler receives a const void * and
    // casts it to its own struct, so a row naming the wrong Record still compiles and would
    // misread memory.
    return ElementKind{type,  tag,  size,    code,           flags,  kCodecAlways,
                       write, read, release, sizeof(Record), layout, extents};
}

// The layouts a load checks sections against.
constexpr RecordLayout Fixed(int bytes) { return RecordLayout{RecordShape::kFixed, 0, bytes, 0}; }
template <int Bytes>
RecordLayout Fixed_Layout(uint16_t) {
    // The size is a template argument because a layout handler receives only the version. Each
    // size thus gets a plain function of its own to put in the table: a circle's is 4 + 7 * 8 = 60
    // bytes, whatever the version.
    return Fixed(Bytes);
}
// Framed records: a length, the fields and the member count, the members.
template <int FieldsAndCount, int Entry>
RecordLayout Framed_Layout(uint16_t) {
    // The FileFixedBytes constants passed in include the member count, but the layout's fixed part
    // covers the fields alone, so the count is taken off. A family passes 6 + kExtentsBytes +
    // kCountBytes and yields 6 + kExtentsBytes, with 4 bytes per member.
    return RecordLayout{RecordShape::kFramed, 1, FieldsAndCount - kCountBytes, Entry};
}
// The versions must be split here as Arc_Read splits them, or the check would measure a section by
// the wrong record size. Version 100 gives 4 + 9 * 8 = 76 bytes, version 128 gives 4 + 15 * 8 =
// 124, and version 129 adds the flag byte for 125.
RecordLayout Arc_Layout(uint16_t version) {
    // This test is for equality and has to come first: 100 is also below 129 and would otherwise
    // be taken for the 124-byte record.
    if (version == kArcVersionNoOrientation) return Fixed(Bin_Letters_Size(kArcLetters100));
    if (version < kArcVersionUserFlag) return Fixed(Bin_Letters_Size(kArcLettersBefore129));
    return Fixed(kArcFileBytes);
}
// Both byte counts are 0, for texts as for attributes below, so a check has to go by the shape and
// cannot multiply a record size by the count.
RecordLayout Text_Layout(uint16_t) { return RecordLayout{RecordShape::kText, 1, 0, 0}; }
RecordLayout Attributes_Layout(uint16_t) { return RecordLayout{RecordShape::kAttributes, 1, 0, 0}; }

// A kind that nothing in this library creates: registered, its table stays
// empty and its handlers write and read no records.
constexpr ElementKind Recordless(ElementType type, const char *tag, uint16_t size, uint16_t code,
                                 uint8_t flags, CodecGroup group) {
    // The struct size is 0 and the release, layout and extents handlers are null, so code that
    // walks the table must test them before a call. Element_Extents_Add does: a reference to such
    // a kind adds nothing to a composite's box.
    return ElementKind{type,    tag, size,    code,   flags, group, Recordless_Write, Recordless_Read,
                       nullptr, 0,   nullptr, nullptr};
}

}  // namespace

// Every kind, in the order of registration: its number, tag, record size
// on the 32-bit host, section code, flags, group, handlers, record struct,
// load layout and extents. Types 12, 33 and 34 receive slots but are never
// registered (section code 0).
const ElementKind kElementKinds[] = {
    {kTypeAttributes, nullptr, 72, 10, 0, kCodecAlways, Attributes_Write, Attributes_Read, nullptr,
     sizeof(ElementAttributes), Attributes_Layout, nullptr},
    Kind<PointRecord>(kTypePoint, "PT", 32, 101, kAttrGeo, Point_Write, Point_Read, nullptr,
                      Fixed_Layout<kPointFileBytes>, Point_Extents),
    Recordless(kTypeLine, "L", 64, 102, kAttrGeo, kCodecAlways),
    Kind<SegmentRecord>(kTypeSegment, "SEG", 64, 103, kAttrGeo, Segment_Write, Segment_Read, nullptr,
                        Fixed_Layout<kSegmentFileBytes>, Segment_Extents),
    Kind<ArcRecord>(kTypeArc, "ARC", 192, 105, kAttrGeo, Arc_Write, Arc_Read, nullptr, Arc_Layout,
                    Arc_Extents),
    Kind<CircleRecord>(kTypeCircle, "CIR", 64, 104, kAttrGeo, Circle_Write, Circle_Read, nullptr,
                       Fixed_Layout<kCircleFileBytes>, Circle_Extents),
    Recordless(63, nullptr, 12, 138, 0, kCodecAlways),
    Kind<TextRecord>(kTypeText, "TEXT", 56, 108, kAttrGeo, Text_Write, Text_Read, Text_Release, Text_Layout,
                     Text_Extents),
    Kind<DimensionRecord>(kTypeDimension, "DIM", 92, 109, kAttrGeo, Dimension_Write, Dimension_Read,
                          Dimension_Release, Framed_Layout<kDimensionFileFixedBytes, kRefEntryBytes>,
                          Stored_Extents<DimensionRecord>),
    Recordless(14, "POLY", 36, 110, kAttrGeo, kCodecAlways),
    Recordless(36, nullptr, 24, 111, 0, kCodecAlways),
    Kind<ProfileRecord>(kTypeProfile, "PF", 176, 120, kAttrGeo, Profile_Write, Profile_Read, Profile_Release,
                        Framed_Layout<kProfileFileFixedBytes, kRefEntryBytes>, Stored_Extents<ProfileRecord>),
    Recordless(10, "SET", 120, 80, kAttrGeo, kCodecAlways),
    {kTypeModel, "REF", 392, 107, kAttrGeo, kCodecAlways, Model_Write, Model_Read, nullptr,
     sizeof(ModelRecord), Fixed_Layout<kModelFileBytes>, nullptr},
    Kind<FamilyRecord>(kTypeFamily, "FAM", 36, 61, kAttr, Family_Write, Family_Read, Family_Release,
                       Framed_Layout<kFamilyFileFixedBytes, kFamilyIndexBytes>, Stored_Extents<FamilyRecord>),
    Kind<GroupRecord>(kTypeGroup, "GRP", 36, 60, kAttr, Group_Write, Group_Read, Group_Release,
                      Framed_Layout<kGroupFileFixedBytes, kRefEntryBytes>, Stored_Extents<GroupRecord>),
    Recordless(64, "DBL", 12, 139, kAttr, kCodecAlways),
    Kind<SplineRecord>(kTypeSpline, "SPL", 40, 130, kAttrGeo, Spline_Write, Spline_Read, nullptr,
                       Fixed_Layout<kSplineFileBytes>, Stored_Extents<SplineRecord>),
    Kind<PoleRecord>(kTypePole, nullptr, 24, 132, 0, Pole_Write, Pole_Read, nullptr,
                     Fixed_Layout<kPoleFileBytes>, nullptr),
    // The machining kinds.
    Recordless(59, "AXIS", 64, 326, kAttr, kCodecMachining),
    Recordless(40, "TL", 600, 300, kAttr, kCodecMachining),
    Recordless(41, "FACE", 200, 301, kAttr, kCodecMachining),
    Recordless(kTypeMachining, "MACH", 288, 315, kAttrGeo, kCodecMachining),
    Recordless(42, "OP", 168, 302, kAttr, kCodecMachining),
    Recordless(43, nullptr, 16, 303, 0, kCodecMachining),
    Recordless(44, nullptr, 80, 304, 0, kCodecMachining),
    Recordless(45, nullptr, 80, 305, 0, kCodecMachining),
    Recordless(46, nullptr, 48, 306, 0, kCodecMachining),
    Recordless(47, nullptr, 72, 307, 0, kCodecMachining),
    Recordless(54, nullptr, 32, 317, 0, kCodecMachining),
    Recordless(48, nullptr, 32, 308, 0, kCodecMachining),
    Recordless(49, nullptr, 72, 309, 0, kCodecMachining),
    Recordless(50, nullptr, 4, 310, 0, kCodecMachining),
    Recordless(52, nullptr, 48, 316, 0, kCodecMachining),
    Recordless(53, nullptr, 28, 322, 0, kCodecMachining),
    Recordless(55, nullptr, 72, 324, 0, kCodecMachining),
    // The surface kinds, and the one of flags 8.
    Recordless(6, "SURF", 52, 131, kAttrGeo, kCodecSurface),
    Recordless(32, nullptr, 24, 133, 0, kCodecSurface),
    Recordless(80, "TUEL", 328, 380, kAttrGeo, kCodecType80),
    // Slots without a registration.
    Recordless(12, nullptr, 0, 0, 0, kCodecAlways),
    Recordless(33, nullptr, 0, 0, 0, kCodecSurface),
    Recordless(34, nullptr, 0, 0, 0, kCodecSurface),
};
// Computed here because the header declares the array without a bound, which leaves other sources
// unable to take its size. It includes the rows of section code 0, so a loop over the table meets
// them too.
const size_t kElementKindCount = sizeof kElementKinds / sizeof kElementKinds[0];
