// points.cpp -- points and segments: creation and file records.
#include "elements/points.h"

#include "db/creation.h"
#include "db/registry.h"
#include "elements/element_types.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

// Creation and Segment_Read both take the length from here, so a loaded segment gets its length by
// the same rule as a new one.
double Segment_Length(const SegmentRecord &s) {
    return Dist3d(s.start_point.x, s.start_point.y, s.start_point.z, s.end_point.x, s.end_point.y,
                  s.end_point.z);
}

}  // namespace

// Returns -1 when Creation_Begin fails, before any record is built; otherwise the result is
// whatever Creation_Commit gives.
int32_t DB_Create_Point_Tmp(double x, double y, double z) {
    const FpExportScope fp_scope;
    Creation c;
    if (!Creation_Begin(&c, kTypePoint)) return -1;
    PointRecord rec{};
    // The attribute index is taken from c, so the record can only be filled once Creation_Begin
    // has succeeded.
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    rec.point = Vect3d{x, y, z};
    return Creation_Commit(c, &rec, sizeof rec);
}

int32_t DB_Create_Segment_Tmp(double x1, double y1, double z1, double x2, double y2, double z2) {
    const FpExportScope fp_scope;
    Creation c;
    if (!Creation_Begin(&c, kTypeSegment)) return -1;
    SegmentRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    rec.start_point = Vect3d{x1, y1, z1};
    rec.end_point = Vect3d{x2, y2, z2};
    // Both ends must be set first: taken any earlier, the length would be measured from the zeros
    // that rec{} leaves.
    rec.length = Segment_Length(rec);
    return Creation_Commit(c, &rec, sizeof rec);
}

int16_t Point_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Records<PointRecord>(stream, kTypePoint, kElementTick, FixedBytes<kPointFileBytes>{},
                                      [](uint8_t *out, const PointRecord &r) {
                                          // Point_Read goes through the same letters and
                                          // Point_Fields, so a change to either alters both
                                          // directions together and the layout of the file.
                                          return Encode_Fields<kPointLetters>(out, Point_Fields(r));
                                      });
}

int16_t Segment_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Records<SegmentRecord>(stream, kTypeSegment, kElementTick, FixedBytes<kSegmentFileBytes>{},
                                        [](uint8_t *out, const SegmentRecord &r) {
                                            // Segment_Fields leaves out length, so the seven
                                            // values written are the attribute index and the six
                                            // coordinates.
                                            return Encode_Fields<kSegmentLetters>(out, Segment_Fields(r));
                                        });
}

int16_t Point_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<PointRecord>(stream, kTypePoint, count, [](GeoFile *f, PointRecord &r) -> int16_t {
        // All four fields of "lddd" must arrive: a count of three, say, gives kFileShortRead.
        return Read_Fields<kPointLetters>(f, Point_Fields(r)) == Bin_Letters_Count(kPointLetters)
                   ? kFileOk
                   : kFileShortRead;
    });
}

int16_t Segment_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<SegmentRecord>(
        stream, kTypeSegment, count, [](GeoFile *f, SegmentRecord &r) -> int16_t {
            // Checked before the length is derived, so that it is never worked out from ends that
            // were only partly read.
            if (Read_Fields<kSegmentLetters>(f, Segment_Fields(r)) != Bin_Letters_Count(kSegmentLetters)) {
                return kFileShortRead;
            }
            // The file omits the length: derive it again.
            r.length = Segment_Length(r);
            return kFileOk;
        });
}
