// record_reader.h -- the one loop that reads a section's records into a
// type's table.
//
// A record kind supplies a decoder: it reads one record from the stream into
// a zeroed record, rebases the indices it holds by the counts of the types
// they name (a loaded record's references follow what the tables held
// before the load), and returns 0 or a code. The loop gives each record its
// table slot first (4 when there is none), copies the record there only once
// it is whole, and counts it. A decoder that fails frees what it allocated
// for its own record; when any record fails, the loop releases the records
// it had added and cuts the table back to its count before the call, so a
// failed read keeps nothing.
//
// Codes: 0; 4 no slot or no memory; 47 a reference names a section code no
// type has; 62 a read came short.
#ifndef GEOEXPORT_FILEIO_RECORD_READER_H
#define GEOEXPORT_FILEIO_RECORD_READER_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "db/creation.h"
#include "db/registry.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "runtime/trace.h"
#include "storage/dbf.h"

// The progress weight of one record read.
constexpr int kReadTick = 100;

template <class Record, class Decode>
int16_t Read_Records(GeoFile *f, ElementType type, uint32_t count, Decode decode) {
    static_assert(std::is_trivially_copyable_v<Record>, "records are copied into their slots");
    const uint32_t before = TypeDescriptors[type].count;
    int16_t rc = kFileOk;
    for (uint32_t k = 0; k < count; ++k) {
        void *slot = Creation_Next_Slot(type);
        if (slot == nullptr) {
            rc = kFileNoMemory;
            break;
        }
        Record rec{};
        rc = decode(f, rec);
        if (rc != kFileOk) break;
        std::memcpy(slot, &rec, sizeof rec);
        Creation_Count_Read(type);
        Progress_Tick(kReadTick);
    }
    if (rc != kFileOk) Creation_Cut_Back(type, before);
    return rc;
}

// Reads a framed record's 2-byte length prefix, which the decoders check
// nothing against: the fields say how long the record is.
inline int16_t Skip_Record_Prefix(GeoFile *f) {
    int64_t end = 0;
    return Record_Length_Read(f, &end);
}

#endif
