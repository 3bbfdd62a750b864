// profiles.cpp -- profiles: creation, the section-120 record writer and
// reader, and the release of a profile's member list.
#include "elements/profiles.h"

#include "db/creation.h"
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

constexpr char kCreateTag[] = "DB_Create_Profile";

// attr_index, kind, closed, mat and the fifteen doubles.

// The profile kinds whose parameters hold record indices.
constexpr int8_t kKindParallel = 7;
constexpr int8_t kKindResidual = 8;
constexpr int8_t kKindLinked = 10;
constexpr int8_t kKindPart = 20;
constexpr int8_t kKind3dRaw = 21;
constexpr int8_t kKindRound = 24;
constexpr int8_t kKindTurnGroove = 36;

constexpr ElementType kTypePartRecord = 22;

// Files before this version kept a round profile's machining index in a.
constexpr uint16_t kVersionRoundTwoSlots = 202;

// An index held in a double names no record as -1, also stored as the
// unsigned 32-bit form of -1.
constexpr double kNoRecordUnsigned = 4294967295.0;
bool Names_No_Record(double slot) { return slot == -1.0 || slot == kNoRecordUnsigned; }

// Adding a base of 0 would still turn -0 into +0 and quieten a NaN: the
// slot keeps its bits then.
void Rebase_Slot(double *slot, ElementType base_type) {
    const uint32_t base = TypeDescriptors[base_type].confirmed;
    if (base != 0 && !Names_No_Record(*slot)) *slot += base;
}

// Shifts the index slots of a profile read from a file by the confirmed
// counts the database had before the load.
void Rebase_Index_Slots(ProfileRecord *p, uint16_t version) {
    switch (p->kind) {
        case kKindParallel:
        case kKindLinked:
            Rebase_Slot(&p->a, kTypeProfile);
            break;
        case kKindResidual:
        case kKindTurnGroove:
            Rebase_Slot(&p->a, kTypeMachining);
            break;
        case kKindPart:
        case kKind3dRaw:
            Rebase_Slot(&p->a, kTypePartRecord);
            break;
        case kKindRound:
            if (version >= kVersionRoundTwoSlots) {
                Rebase_Slot(&p->a, kTypeProfile);
                Rebase_Slot(&p->sy, kTypeMachining);
            } else {
                // The machining index moves from a to sy; a keeps no profile.
                // A -1 stays -1 rather than becoming a real index.
                p->sy = p->a;
                Rebase_Slot(&p->sy, kTypeMachining);
                p->a = kNoRecordUnsigned;
            }
            break;
        default:
            break;
    }
}

}  // namespace

int32_t DB_Create_Profile_Tmp(char kind, uint16_t nb, const ElementRef *elems, double z_rough, double z_curr,
                              double z_finish, double x, double y, double z, double b, double h, double a,
                              double sx, double sy, double r, char closed, char mat) {
    const FpExportScope fp_scope;
    // More members than the record's 16-bit length can frame are refused.
    if (nb != 0 && (elems == nullptr || nb > kProfileMaxMembers)) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeProfile)) return -1;

    ProfileRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    rec.kind = static_cast<int8_t>(kind);
    Extents_Init(&rec.extents);
    if (nb != 0) {
        rec.elems = Member_List_Copy(nb, elems, &rec.extents, kCreateTag);
        if (rec.elems == nullptr) return -1;
        rec.nb = nb;
    }
    rec.z_rough = z_rough;
    rec.z_curr = z_curr;
    rec.z_finish = z_finish;
    rec.x = x;
    rec.y = y;
    rec.z = z;
    rec.nx = 0.0;
    rec.ny = 0.0;
    rec.nz = 1.0;
    rec.b = b;
    rec.h = h;
    rec.a = a;
    rec.sx = sx;
    rec.sy = sy;
    rec.r = r;
    rec.flags = ((closed & 1) != 0 ? kProfileClosed : 0u) | ((mat & 1) != 0 ? kProfileMat : 0u);
    rec.file_kind = rec.kind;
    rec.file_closed = static_cast<int16_t>(closed & 1);
    rec.file_mat = static_cast<int16_t>(mat & 1);

    const int32_t n = Creation_Commit(c, &rec, sizeof rec);
    if (n < 0 && rec.elems != nullptr) Mem_Free(rec.elems, kCreateTag);
    return n;
}

int16_t Profile_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 1;
    return Write_Framed_Records<ProfileRecord>(
        stream, kTypeProfile, kElementTick,
        [](const ProfileRecord &p) { return kProfileFileFixedBytes + size_t{p.nb} * kRefEntryBytes; },
        [](uint8_t *out, const ProfileRecord &p) {
            const auto head =
                std::tuple_cat(std::make_tuple(p.attr_index, p.file_kind, p.file_closed, p.file_mat),
                               Profile_Shape_Fields(p));
            out = Encode_Fields<kProfileHeadLetters>(out, head);
            out = Encode_Extents(out, p.extents);
            return Encode_RefList(out, p.nb, p.elems);
        });
}

int16_t Profile_Read(GeoFile *stream, uint16_t version, uint32_t count) {
    return Read_Records<ProfileRecord>(
        stream, kTypeProfile, count, [version](GeoFile *f, ProfileRecord &rec) {
            int16_t rc = Skip_Record_Prefix(f);
            if (rc != kFileOk) return rc;
            const auto head =
                std::tuple_cat(std::tie(rec.attr_index, rec.file_kind, rec.file_closed, rec.file_mat),
                               Profile_Shape_Fields(rec));
            if (Read_Fields<kProfileHeadLetters>(f, head) != Bin_Letters_Count(kProfileHeadLetters)) {
                return int16_t{kFileShortRead};
            }
            // The values stay as read; kind and the flags are taken from them.
            rec.kind = static_cast<int8_t>(rec.file_kind & 0xFF);
            rec.flags = ((rec.file_closed & 1) != 0 ? kProfileClosed : 0u) |
                        ((rec.file_mat & 1) != 0 ? kProfileMat : 0u);
            Rebase_Index_Slots(&rec, version);
            // The member list comes last and frees itself when it fails.
            rc = Extents_Read(f, &rec.extents);
            if (rc == kFileOk) rc = RefList_Read(f, &rec.nb, &rec.elems);
            return rc;
        });
}

void Profile_Release(ElementType type, int32_t index) {
    Release_Member_List(type, index, &ProfileRecord::elems, kCreateTag);
}
