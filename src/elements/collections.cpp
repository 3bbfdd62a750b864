// collections.cpp -- families and groups: creation, the record writers and
// readers of sections 61 and 60, and the release of their member lists.
#include "elements/collections.h"

#include <cstring>

#include "db/creation.h"
#include "elements/element_extents.h"
#include "elements/element_types.h"
#include "elements/member_lists.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

// Builds family and group records from a caller's list or from a file, and gives each record its
// own heap copy of the members. Creation checks its arguments, opens a Creation, fills a zeroed
// record, gathers the members' box and commits; until the commit succeeds the list belongs to the
// creating function, afterwards to the stored record, whose release handler frees it. Writers and
// readers mirror each other field by field (head, box, count, members), so a change to one side
// needs the same change to the other.
constexpr char kFamilyTag[] = "DB_Create_Family";
constexpr char kGroupTag[] = "DB_Create_Group";
constexpr char kFamilyReadTag[] = "Resto Family";

}  // namespace

int32_t DB_Create_Family_Tmp(int16_t member_type, uint16_t nb, const int32_t *indices) {
    const FpExportScope fp_scope;
    // The record names its member type by its section code, members or none.
    if (!Member_Type_Has_Section(member_type)) return -1;
    if (nb != 0 && (indices == nullptr || nb > kFamilyMaxMembers)) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeFamily)) return -1;

    FamilyRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    rec.member_type = member_type;
    Extents_Init(&rec.extents);
    if (nb != 0) {
        rec.indices = static_cast<int32_t *>(Mem_Alloc(nb, kFamilyIndexBytes, kFamilyTag));
        if (rec.indices == nullptr) return -1;
        std::memcpy(rec.indices, indices, nb * sizeof(int32_t));
        for (uint16_t k = 0; k < nb; ++k) Element_Extents_Add(&rec.extents, member_type, rec.indices[k]);
        rec.nb = nb;
    }

    const int32_t n = Creation_Commit(c, &rec, sizeof rec);
    if (n < 0 && rec.indices != nullptr) Mem_Free(rec.indices, kFamilyTag);
    return n;
}

int32_t DB_Create_Group_Tmp(uint16_t nb, const ElementRef *elems) {
    const FpExportScope fp_scope;
    if (nb != 0 && (elems == nullptr || nb > kGroupMaxMembers)) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeGroup)) return -1;

    GroupRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    Extents_Init(&rec.extents);
    if (nb != 0) {
        rec.elems = Member_List_Copy(nb, elems, &rec.extents, kGroupTag);
        if (rec.elems == nullptr) return -1;
        rec.nb = nb;
    }

    const int32_t n = Creation_Commit(c, &rec, sizeof rec);
    if (n < 0 && rec.elems != nullptr) Mem_Free(rec.elems, kGroupTag);
    return n;
}

int16_t Family_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 1;
    // The first lambda gives the record's length and the second writes its bytes, so both must
    // count the same fields: three members make the fixed part plus 12 bytes.
    return Write_Framed_Records<FamilyRecord>(
        stream, kTypeFamily, kElementTick,
        [](const FamilyRecord &p) { return kFamilyFileFixedBytes + size_t{p.nb} * kFamilyIndexBytes; },
        [](uint8_t *out, const FamilyRecord &p) {
            // The file names the member type by its section code, which the reader maps back: a
            // family of circles, type 3, is stored with 104.
            const uint16_t code = Type_Section_Code(static_cast<uint16_t>(p.member_type));
            out = Bin_Encode(out, BIN_FORMAT(kFamilyHeadLetters), p.attr_index, code);
            out = Encode_Extents(out, p.extents);
            out = Bin_Encode(out, BIN_FORMAT("i"), p.nb);
            for (uint16_t k = 0; k < p.nb; ++k) {
                out = Bin_Encode(out, BIN_FORMAT(kFamilyIndexLetters), p.indices[k]);
            }
            return out;
        });
}

int16_t Group_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 1;
    return Write_Framed_Records<GroupRecord>(
        stream, kTypeGroup, kElementTick,
        [](const GroupRecord &p) { return kGroupFileFixedBytes + size_t{p.nb} * kRefEntryBytes; },
        [](uint8_t *out, const GroupRecord &p) {
            out = Bin_Encode(out, BIN_FORMAT(kGroupHeadLetters), p.attr_index);
            out = Encode_Extents(out, p.extents);
            return Encode_RefList(out, p.nb, p.elems);
        });
}

int16_t Family_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<FamilyRecord>(stream, kTypeFamily, count, [](GeoFile *f, FamilyRecord &rec) {
        // The stored length is passed over; the size of the list comes from the count after the
        // box.
        int16_t rc = Skip_Record_Prefix(f);
        if (rc != kFileOk) return rc;
        uint16_t code = 0;
        if (Bin_Read(f, kFamilyHeadLetters, &rec.attr_index, &code) !=
            Bin_Letters_Count(kFamilyHeadLetters)) {
            return int16_t{kFileShortRead};
        }
        // Members of a type no section code names cannot be kept: 47, as for
        // every member list.
        rc = Member_Type_From_Code(code, &rec.member_type);
        if (rc != kFileOk) return rc;
        // The box is taken from the file and not rebuilt from the members.
        rc = Extents_Read(f, &rec.extents);
        if (rc != kFileOk) return rc;
        uint16_t nb = 0;
        if (Bin_Read(f, "i", &nb) != 1) return int16_t{kFileShortRead};
        if (nb != 0) {
            // The list stays in a local until every index is in, so a short read can free it
            // without leaving a dangling pointer in rec.
            auto *indices = static_cast<int32_t *>(Mem_Alloc(nb, kFamilyIndexBytes, kFamilyReadTag));
            if (indices == nullptr) return int16_t{kFileNoMemory};
            for (uint16_t m = 0; m < nb; ++m) {
                int32_t index = 0;
                if (Bin_Read(f, kFamilyIndexLetters, &index) != 1) {
                    Mem_Free(indices, kFamilyReadTag);
                    return int16_t{kFileShortRead};
                }
                // Rebasing depends on the member type, which is why the section code has to be
                // decoded before the list is read.
                indices[m] = Member_Index_Rebased(rec.member_type, index);
            }
            rec.indices = indices;
        }
        rec.nb = nb;
        return int16_t{kFileOk};
    });
}

int16_t Group_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<GroupRecord>(stream, kTypeGroup, count, [](GeoFile *f, GroupRecord &rec) {
        int16_t rc = Skip_Record_Prefix(f);
        if (rc != kFileOk) return rc;
        if (Bin_Read(f, kGroupHeadLetters, &rec.attr_index) != 1) return int16_t{kFileShortRead};
        // The member list comes last and frees itself when it fails.
        rc = Extents_Read(f, &rec.extents);
        if (rc == kFileOk) rc = RefList_Read(f, &rec.nb, &rec.elems);
        return rc;
    });
}

void Family_Release(ElementType type, int32_t index) {
    // The pointer to member tells the shared helper which field holds the list, so families and
    // groups can use the same release code despite their different element types.
    Release_Member_List(type, index, &FamilyRecord::indices, kFamilyTag);
}

void Group_Release(ElementType type, int32_t index) {
    Release_Member_List(type, index, &GroupRecord::elems, kGroupTag);
}
