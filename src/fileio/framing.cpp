// framing.cpp -- section headers, record prefixes, extents and reference lists.
#include "fileio/framing.h"

#include "fileio/binio.h"
#include "fileio/geostream.h"
#include "runtime/trace.h"

namespace {

// Writes the bytes of one field at pos, leaving the position where it was.
template <class Fmt>
int16_t Patch(GeoFile *f, int64_t pos, Fmt fmt, int32_t value, int expected) {
    // Four bytes fit the largest field patched here, an "l"; the packed size must equal expected,
    // or nothing is written.
    uint8_t bytes[4];
    if (Bin_Pack(bytes, fmt, value) != expected) return kFileWriteFailed;
    return GeoFile_Patch(f, pos, bytes, static_cast<size_t>(expected)) == 0 ? kFileOk : kFileWriteFailed;
}

}  // namespace

uint16_t Type_Section_Code(int32_t type) {
    // Encode_Ref_Entries passes the type as uint16_t, so a type of -1 arrives as 65535, fails the
    // range test and yields code 0 instead of indexing past the table.
    return Type_In_Range(type) ? TypeDescriptors[type].section_code : 0;
}

ElementType Type_From_Code(uint16_t code) {
    for (int16_t t = 0; t < TypeLimit; ++t) {
        // An unregistered slot is skipped even if its code matches; when registered types share a
        // code, the lowest number wins.
        if (Type_Is_Registered(t) && TypeDescriptors[t].section_code == code) return t;
    }
    return -1;
}

int16_t Member_Type_From_Code(uint16_t code, ElementType *type) {
    *type = Type_From_Code(code);
    return *type < 0 ? kFileUnknownSection : kFileOk;
}

int32_t Member_Index_Rebased(ElementType type, int32_t index) {
    if (index == -1) return index;
    // With 100 confirmed records, index 5 becomes 105. The type indexes the table unchecked, so it
    // must come from a successful Member_Type_From_Code.
    return static_cast<int32_t>(static_cast<uint32_t>(index) + TypeDescriptors[type].confirmed);
}

int16_t Section_Begin(GeoFile *f, uint16_t code, uint32_t count, uint32_t number, SectionMark *mark) {
    // Taken before any header byte goes out, because Section_End finds both patched fields by
    // their offset from here.
    if (GeoFile_Tell(f, &mark->header) != 0) return kFileWriteFailed;
    if (Bin_Write(f, BIN_FORMAT("illil"), code, 0, count, 0, number) != kSectionHeaderBytes) {
        return kFileWriteFailed;
    }
    return kFileOk;
}

int16_t Section_End(GeoFile *f, SectionMark mark, int16_t flag) {
    constexpr int64_t kLengthField = 2;  // the length counts from the field after it
    constexpr int64_t kFlagField = 10;
    int64_t end = 0;
    if (GeoFile_Tell(f, &end) != 0) return kFileWriteFailed;
    // With the header at 100 and the end at 150, length is 150 - 106 = 44: the last 10 header
    // bytes and 34 of body. An empty section has length 10.
    const int64_t length = end - (mark.header + kLengthField + 4);
    if (length < 0 || length > INT32_MAX) return kFileWriteFailed;
    // Patching leaves the position at the section's end, so the next section can follow directly.
    const int16_t rc = Patch(f, mark.header + kLengthField, BIN_FORMAT("l"), static_cast<int32_t>(length), 4);
    if (rc != kFileOk) return rc;
    return Patch(f, mark.header + kFlagField, BIN_FORMAT("i"), flag, 2);
}

int16_t Directory_Begin(GeoFile *f, DirectoryMark *mark) {
    return GeoFile_Tell(f, &mark->first_entry) == 0 ? kFileOk : kFileWriteFailed;
}

int16_t Directory_Patch(GeoFile *f, DirectoryMark mark, ElementType type) {
    int64_t here = 0;
    // The offset must fit a signed 32-bit field. Call this before Section_Begin, so that the entry
    // points at the section's header.
    if (GeoFile_Tell(f, &here) != 0 || here > INT32_MAX) return kFileWriteFailed;
    // Entries are found by type number: type 3 with first_entry 200 gives 200 + 18 + 2 = 220,
    // where the 2 skips the section code.
    const int64_t entry = mark.first_entry + int64_t{kDirectoryEntryBytes} * type + 2;
    return Patch(f, entry, BIN_FORMAT("l"), static_cast<int32_t>(here), 4);
}

int16_t Extents_Write(GeoFile *f, const Extents *e) {
    uint8_t block[kExtentsBytes];
    const size_t n = static_cast<size_t>(Encode_Extents(block, *e) - block);
    return GeoFile_Write(f, block, n) == n && !GeoFile_Error(f) ? kFileOk : kFileWriteFailed;
}

int16_t RefList_Write(GeoFile *f, uint16_t n, const ElementRef *entries) {
    uint8_t count[kCountBytes];
    if (GeoFile_Write(f, count, static_cast<size_t>(Bin_Encode(count, BIN_FORMAT("i"), n) - count)) !=
        sizeof count) {
        return kFileWriteFailed;
    }
    // The entries in pieces, as the record writers encode them.
    constexpr uint16_t kPiece = 64;
    uint8_t piece[kPiece * kRefEntryBytes];
    for (uint16_t k = 0; k < n;) {
        // A list of 150 goes out as 64, 64 and 22. Since take never exceeds what is left, k ends
        // exactly at n and cannot wrap, even at 65535.
        const uint16_t take = n - k < kPiece ? static_cast<uint16_t>(n - k) : kPiece;
        const size_t bytes = static_cast<size_t>(Encode_Ref_Entries(piece, take, entries + k) - piece);
        if (GeoFile_Write(f, piece, bytes) != bytes) return kFileWriteFailed;
        k = static_cast<uint16_t>(k + take);
    }
    return GeoFile_Error(f) ? kFileWriteFailed : kFileOk;
}

int16_t Record_Length_Read(GeoFile *f, int64_t *end) {
    uint16_t length = 0;
    if (Bin_Read(f, "i", &length) != 1) return kFileShortRead;
    int64_t here = 0;
    // Taken after the prefix is read, as the length excludes it: a prefix at 500 holding 40 gives
    // an end of 542.
    if (GeoFile_Tell(f, &here) != 0) return kFileShortRead;
    *end = here + length;
    return kFileOk;
}

int16_t Extents_Read(GeoFile *f, Extents *e) {
    // Bin_Read's result is compared with a count of fields, whereas Bin_Write's is compared with
    // bytes.
    const int got = Bin_Read(f, "ffffff", &e->min_x, &e->min_y, &e->min_z, &e->max_x, &e->max_y, &e->max_z);
    return got == 6 ? kFileOk : kFileShortRead;
}

int16_t RefList_Read(GeoFile *f, uint16_t *n, ElementRef **entries) {
    *entries = nullptr;
    if (Bin_Read(f, "i", n) != 1) return kFileShortRead;
    if (*n == 0) return kFileOk;
    auto *list =
        static_cast<ElementRef *>(Mem_Alloc(*n, static_cast<int32_t>(sizeof(ElementRef)), "Resto Elems"));
    if (list == nullptr) return kFileNoMemory;
    for (uint16_t k = 0; k < *n; ++k) {
        uint16_t code = 0;
        int32_t index = 0;
        int16_t rc = kFileOk;
        if (Bin_Read(f, "il", &code, &index) != 2) {
            rc = kFileShortRead;
        } else {
            ElementType type = -1;
            rc = Member_Type_From_Code(code, &type);
            list[k].type = type;
            // An unknown code leaves type at -1, which must not reach the table lookup, so the
            // index is rebased only after a successful mapping.
            list[k].index = rc == kFileOk ? Member_Index_Rebased(type, index) : index;
        }
        if (rc != kFileOk) {
            // The list is handed over only once every entry is read; after a failure here *entries
            // is still null although *n holds the count.
            Mem_Free(list, "Resto Elems");
            return rc;
        }
    }
    *entries = list;
    return kFileOk;
}
