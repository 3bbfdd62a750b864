// codecs.cpp -- the table of record codecs that the registry installs.
#include "elements/codecs.h"

#include "db/attributes.h"
#include "db/models.h"
#include "elements/arcs.h"
#include "elements/points.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/profiles.h"
#include "elements/texts.h"
#include "elements/splines.h"

int16_t Recordless_Write(GeoFile * /*stream*/, int16_t *section_flag) {
    *section_flag = 0;
    return 0;
}

int16_t Recordless_Read(GeoFile * /*stream*/, uint16_t /*version*/, uint32_t count) {
    return count == 0 ? 0 : 62;
}

namespace {
constexpr TypeCodec Recordless(ElementType type, CodecGroup group) {
    return TypeCodec{type, group, Recordless_Write, Recordless_Read, nullptr, 0};
}
}  // namespace

// Types 8 (models) and 30 (attributes) have no slots: the file writer
// writes them itself. Types 12, 33 and 34 receive slots although they are
// never registered.
const TypeCodec kTypeCodecs[] = {
    // Models and attribute blocks: their record sizes only.
    {kTypeModel, kCodecAlways, nullptr, nullptr, nullptr, sizeof(ModelRecord)},
    {kTypeAttributes, kCodecAlways, nullptr, nullptr, nullptr, sizeof(ElementAttributes)},
    // Points and segments.
    {kTypePoint, kCodecAlways, Point_Write, Point_Read, nullptr, sizeof(PointRecord)},
    {kTypeSegment, kCodecAlways, Segment_Write, Segment_Read, nullptr, sizeof(SegmentRecord)},
    // Circles and arcs.
    {kTypeCircle, kCodecAlways, Circle_Write, Circle_Read, nullptr, sizeof(CircleRecord)},
    {kTypeArc, kCodecAlways, Arc_Write, Arc_Read, nullptr, sizeof(ArcRecord)},
    // Texts.
    {kTypeText, kCodecAlways, Text_Write, Text_Read, Text_Release, sizeof(TextRecord)},
    // Dimensions.
    {kTypeDimension, kCodecAlways, Dimension_Write, Dimension_Read, Dimension_Release,
     sizeof(DimensionRecord)},
    // Profiles.
    {kTypeProfile, kCodecAlways, Profile_Write, Profile_Read, Profile_Release, sizeof(ProfileRecord)},
    // Families and groups.
    {kTypeFamily, kCodecAlways, Family_Write, Family_Read, Family_Release, sizeof(FamilyRecord)},
    {kTypeGroup, kCodecAlways, Group_Write, Group_Read, Group_Release, sizeof(GroupRecord)},
    // Curve splines and their poles.
    {kTypeSpline, kCodecAlways, Spline_Write, Spline_Read, nullptr, sizeof(SplineRecord)},
    {kTypePole, kCodecAlways, Pole_Write, Pole_Read, nullptr, sizeof(PoleRecord)},
    // Types that hold no records.
    Recordless(kTypeLine, kCodecAlways),
    Recordless(14, kCodecAlways),
    Recordless(36, kCodecAlways),
    Recordless(10, kCodecAlways),
    Recordless(12, kCodecAlways),
    Recordless(63, kCodecAlways),
    Recordless(64, kCodecAlways),
    // Machining types.
    Recordless(51, kCodecMachining),
    Recordless(41, kCodecMachining),
    Recordless(40, kCodecMachining),
    Recordless(42, kCodecMachining),
    Recordless(43, kCodecMachining),
    Recordless(44, kCodecMachining),
    Recordless(45, kCodecMachining),
    Recordless(46, kCodecMachining),
    Recordless(47, kCodecMachining),
    Recordless(48, kCodecMachining),
    Recordless(49, kCodecMachining),
    Recordless(50, kCodecMachining),
    Recordless(52, kCodecMachining),
    Recordless(53, kCodecMachining),
    Recordless(54, kCodecMachining),
    Recordless(55, kCodecMachining),
    Recordless(59, kCodecMachining),
    // Surface types.
    Recordless(6, kCodecSurface),
    Recordless(32, kCodecSurface),
    Recordless(33, kCodecSurface),
    Recordless(34, kCodecSurface),
    Recordless(80, kCodecType80),
};
const size_t kTypeCodecCount = sizeof kTypeCodecs / sizeof kTypeCodecs[0];
