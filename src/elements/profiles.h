// profiles.h -- profiles (type 11): an ordered list of member elements with
// the parametric description that machining uses.
#ifndef GEOEXPORT_ELEMENTS_PROFILES_H
#define GEOEXPORT_ELEMENTS_PROFILES_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"
#include <tuple>

#include "fileio/framing.h"
#include "geom/extents.h"

// ProfileRecord.flags
constexpr uint32_t kProfileClosed = 1u << 0;
constexpr uint32_t kProfileMat = 1u << 1;

struct ProfileRecord {
    uint32_t attr_index;
    int8_t kind;  // profile kind code, stored without interpretation
    uint16_t nb;
    ElementRef *elems;  // nb members, owned; null when nb is 0
    // The kind, closed and mat values of the file record, 16 bits each: the
    // creator's (kind sign-extended, closed and mat 0 or 1) or those read,
    // which kind and flags follow (the low byte, bit 0) and a save writes
    // back as they are.
    int16_t file_kind, file_closed, file_mat;
    double z_rough, z_curr, z_finish;
    double x, y, z;
    double nx, ny, nz;  // always (0, 0, 1) when created here
    double b, h, a, sx, sy, r;
    uint32_t flags;   // kProfileClosed, kProfileMat
    Extents extents;  // box of the members, built at creation
};

static_assert(sizeof(void *) != 4 || sizeof(ProfileRecord) <= 176, "profile record");

// File record: a 2-byte length, the head (kind, closed and mat as i), the
// box, the member count and 6 bytes per member.
inline constexpr char kProfileHeadLetters[] = "liiiddddddddddddddd";
// The head's fields after kind, closed and mat.
template <class R>
auto Profile_Shape_Fields(R &r) {
    return std::tie(r.z_rough, r.z_curr, r.z_finish, r.x, r.y, r.z, r.nx, r.ny, r.nz, r.b, r.h, r.a, r.sx,
                    r.sy, r.r);
}
constexpr int kProfileFileFixedBytes = Bin_Letters_Size(kProfileHeadLetters) + kExtentsBytes + kCountBytes;
constexpr uint16_t kProfileMaxMembers = (0xFFFF - kProfileFileFixedBytes) / 6;

int16_t Profile_Write(GeoFile *stream, int16_t *section_flag);
int16_t Profile_Read(GeoFile *stream, uint16_t version, uint32_t count);
void Profile_Release(ElementType type, int32_t index);

#endif
