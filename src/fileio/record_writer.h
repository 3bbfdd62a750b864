// record_writer.h -- the one loop that writes a type's confirmed records.
//
// A record kind supplies two things: how many bytes a record takes in the
// file (a constant for the fixed layouts, or a function of the record for
// those with member lists and texts), and an encoder that stores the record
// at a given address and returns the end of what it stored. The loop walks
// the table a run of neighbouring records at a time, reserves the bytes in
// the stream's buffer and lets the encoder write straight into it: no copy
// of the record on the stack, no per-index table lookup. A record whose
// length prefix is known before it is encoded carries it in its encoding,
// so nothing is patched afterwards.
//
// Results are the file codes alone: 0, 16 (a record that the counts promise
// is missing) or 61 (the stream failed, or a framed record is too long for
// its 16-bit prefix).
#ifndef GEOEXPORT_FILEIO_RECORD_WRITER_H
#define GEOEXPORT_FILEIO_RECORD_WRITER_H

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "db/registry.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "geom/extents.h"
#include "runtime/trace.h"
#include "storage/dbf.h"

// The progress weights of one record written.
constexpr int kElementTick = 10;
constexpr int kAttributeTick = 50;

// Room for a record that the stream's buffer cannot hold at once (a small
// fallback buffer and a long member list): the largest framed record and
// its prefix.
uint8_t *Record_Scratch(size_t n);

// Stores the prefix of a record of length bytes (the prefix excluded).
inline uint8_t *Encode_Record_Prefix(uint8_t *out, size_t length) {
    return Bin_Encode(out, BIN_FORMAT("i"), static_cast<uint16_t>(length));
}

// A record layout declared once: its letters (a constant array with
// linkage) and a function giving the record's fields in the order of the
// letters, as references, so that the same list serves the writer (values)
// and the reader (destinations):
//
//   inline constexpr char kPointLetters[] = "lddd";
//   template <class R> auto Point_Fields(R &r) { return std::tie(r.attr_index, r.point.x, ...); }
//
// Encode_Fields stores the fields; Read_Fields reads them back and returns
// Bin_Read's count, to compare with Bin_Letters_Count(Letters).
template <const char *Letters, class Tuple>
inline uint8_t *Encode_Fields(uint8_t *out, const Tuple &fields) {
    return std::apply(
        [out](const auto &...v) {
            return Bin_Encode(
                out, [] { return Letters; }, v...);
        },
        fields);
}
template <const char *Letters, class Tuple>
inline int Read_Fields(GeoFile *f, Tuple fields) {
    return std::apply([f](auto &...v) { return Bin_Read(f, Letters, &v...); }, fields);
}

// The byte count of a fixed layout, as Write_Records asks for it.
template <int Bytes>
struct FixedBytes {
    template <class Record>
    constexpr size_t operator()(const Record &) const {
        return Bytes;
    }
};

// What a record's size is said to be when it cannot be written at all.
constexpr size_t kRecordTooLong = SIZE_MAX;

namespace record_detail {

// The loop of Write_Records, whose encoder is also given the bytes that
// bytes(record) said, so that a framed record's length is worked out once.
template <class Record, class Bytes, class Encode>
int16_t Write_Sized_Records(GeoFile *f, ElementType type, int tick, Bytes bytes, Encode encode) {
    const uint32_t confirmed = TypeDescriptors[type].confirmed;
    const TableDescriptor *table = Dbf_Descriptor(type);
    const size_t stride = table != nullptr ? table->record_size : 0;
    for (uint32_t i = 0; i < confirmed;) {
        uint32_t run = 0;
        const auto *at = static_cast<const uint8_t *>(Dbf_Get_Run(type, i, &run));
        if (at == nullptr) return kFileMissingRecord;
        if (run > confirmed - i) run = confirmed - i;
        for (uint32_t k = 0; k < run; ++k, at += stride) {
            const Record &r = *reinterpret_cast<const Record *>(at);
            const size_t n = bytes(r);
            if (n == kRecordTooLong) return kFileWriteFailed;
            uint8_t *out = GeoFile_Reserve(f, n);
            if (out != nullptr) {
                GeoFile_Commit(f, static_cast<size_t>(encode(out, r, n) - out));
            } else {
                // No room in the buffer: the stream failed, or the record
                // is longer than the buffer holds at once.
                if (GeoFile_Error(f) || (out = Record_Scratch(n)) == nullptr) return kFileWriteFailed;
                const size_t used = static_cast<size_t>(encode(out, r, n) - out);
                if (GeoFile_Write(f, out, used) != used || GeoFile_Error(f)) return kFileWriteFailed;
            }
            Progress_Tick(tick);
        }
        i += run;
    }
    return kFileOk;
}

}  // namespace record_detail

// Writes records 0 to confirmed - 1 of type. bytes(record) is the most a
// record's encoding takes (kRecordTooLong: 61); encode(out, record) stores
// it and returns its end.
template <class Record, class Bytes, class Encode>
int16_t Write_Records(GeoFile *f, ElementType type, int tick, Bytes bytes, Encode encode) {
    return record_detail::Write_Sized_Records<Record>(
        f, type, tick, bytes, [&](uint8_t *out, const Record &r, size_t) { return encode(out, r); });
}

// The same for a record framed by a length prefix that is known before the
// record is encoded: body_bytes(record) is the record's exact length, the
// prefix excluded. A record too long for its prefix gives 61. The encoder
// is encode(out, record), or encode(out, record, body), given the length
// body_bytes said, so that it need not work it out again.
template <class Record, class BodyBytes, class Encode>
int16_t Write_Framed_Records(GeoFile *f, ElementType type, int tick, BodyBytes body_bytes, Encode encode) {
    return record_detail::Write_Sized_Records<Record>(
        f, type, tick,
        [&](const Record &r) {
            const size_t body = body_bytes(r);
            return body <= kMaxRecordLength ? kRecordPrefixBytes + body : kRecordTooLong;
        },
        [&](uint8_t *out, const Record &r, size_t n) {
            const size_t body = n - kRecordPrefixBytes;
            uint8_t *const at = Encode_Record_Prefix(out, body);
            if constexpr (std::is_invocable_v<Encode &, uint8_t *, const Record &, size_t>) {
                return encode(at, r, body);
            } else {
                return encode(at, r);
            }
        });
}

#endif
