// dimensions.cpp -- creation, writing and reading of dimensions (type 15).
#include "elements/dimensions.h"

#include <cstring>

#include "db/attributes.h"
#include "db/creation.h"
#include "elements/element_extents.h"
#include "elements/element_types.h"
#include "elements/member_lists.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

constexpr char kCreateTag[] = "db_Create_Dimension";

static_assert(kDimensionFileFixedBytes + 6 * kDimensionMaxMembers <= kMaxRecordLength &&
                  kDimensionFileFixedBytes + 6 * (kDimensionMaxMembers + 1) > kMaxRecordLength,
              "the largest member count whose record length fits 16 bits");

// A reference names its type in its low 16 bits.
inline ElementType Ref_Type(const ElementRef &r) { return static_cast<ElementType>(r.type); }

// Marks a member as measured by a dimension: phys_dep set and status 1,
// every other bit kept. A member without an attribute block is left alone.
void Mark_Member(ElementType type, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= TypeDescriptors[type].count) return;
    ElementAttributes *block = Attributes_Of(type, index);
    if (block == nullptr) return;
    uint32_t flags = Attr_With_Field(block->attr_flags, GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT, 1);
    flags = Attr_With_Field(flags, GEO_ATTR_STATUS_MASK, GEO_ATTR_STATUS_SHIFT, GEO_STATUS_NORMAL);
    block->attr_flags = flags;
}

}  // namespace

int32_t DB_Create_Dimension_Tmp(char kind, char is_extern, uint16_t nb, const ElementRef *elems, double g0,
                                double g1, double g2, double g3, double g4, double g5, double g6, double g7,
                                double x, double y, double h, double arrows_length, double arrows_angle,
                                char nb_decimal) {
    const FpExportScope fp_scope;
    if (nb > 0 && elems == nullptr) return -1;
    // A longer list would not fit the record's 16-bit length in the file.
    if (nb > kDimensionMaxMembers) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeDimension)) return -1;

    DimensionRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    Extents_Init(&rec.extents);
    if (nb > 0) {
        // A bad type anywhere refuses the whole list before any member is marked.
        ElementRef *list = Member_List_Copy(nb, elems, &rec.extents, kCreateTag);
        if (list == nullptr) return -1;
        for (uint16_t k = 0; k < nb; ++k) Mark_Member(Ref_Type(list[k]), list[k].index);
        rec.elems = list;
    }
    rec.kind = static_cast<int8_t>(kind);
    rec.is_extern = static_cast<int8_t>(is_extern);
    rec.nb = nb;
    const double geom[8] = {g0, g1, g2, g3, g4, g5, g6, g7};
    for (int k = 0; k < 8; ++k) rec.geom[k] = static_cast<float>(geom[k]);
    rec.x = static_cast<float>(x);
    rec.y = static_cast<float>(y);
    rec.h = static_cast<float>(h);
    rec.arrows_length = static_cast<float>(arrows_length);
    rec.arrows_angle = static_cast<float>(arrows_angle);
    rec.nb_decimal = static_cast<int8_t>(nb_decimal);

    const int32_t n = Creation_Commit(c, &rec, sizeof rec);
    // The members keep their marks; only the list goes.
    if (n < 0 && rec.elems != nullptr) Mem_Free(rec.elems, kCreateTag);
    return n;
}

int16_t Dimension_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 1;
    return Write_Framed_Records<DimensionRecord>(
        stream, kTypeDimension, kElementTick,
        [](const DimensionRecord &r) { return kDimensionFileFixedBytes + size_t{r.nb} * kRefEntryBytes; },
        [](uint8_t *out, const DimensionRecord &r) {
            out = Encode_Fields<kDimensionHeadLetters>(out, Dimension_Head_Fields(r));
            out = Encode_Extents(out, r.extents);
            return Encode_RefList(out, r.nb, r.elems);
        });
}

int16_t Dimension_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<DimensionRecord>(stream, kTypeDimension, count, [](GeoFile *f, DimensionRecord &rec) {
        int16_t rc = Skip_Record_Prefix(f);
        if (rc != kFileOk) return rc;
        if (Read_Fields<kDimensionHeadLetters>(f, Dimension_Head_Fields(rec)) !=
            Bin_Letters_Count(kDimensionHeadLetters)) {
            return int16_t{kFileShortRead};
        }
        // The member list comes last and frees itself when it fails.
        rc = Extents_Read(f, &rec.extents);
        if (rc == kFileOk) rc = RefList_Read(f, &rec.nb, &rec.elems);
        return rc;
    });
}

void Dimension_Release(ElementType type, int32_t index) {
    Release_Member_List(type, index, &DimensionRecord::elems, kCreateTag);
}
