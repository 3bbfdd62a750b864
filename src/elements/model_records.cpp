// model_records.cpp -- the records of models (8) and attribute blocks (30)
// in the file; see model_records.h.
#include "elements/model_records.h"

#include <cstring>

#include "db/attributes.h"
#include "db/models.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geometry_file.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"

namespace {

int16_t Write_Models(GeoFile *f) {
    return Write_Records<ModelRecord>(
        f, kTypeModel, kElementTick, FixedBytes<kModelFileBytes>{}, [](uint8_t *out, const ModelRecord &r) {
            const double *m = r.mat_local;
            return Bin_Encode(out, BIN_FORMAT(kModelLetters), r.attr_index, m[0], m[1], m[2], m[3], m[4],
                              m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
        });
}

// The host may have filled all 12 bytes of the name: never read past them.
// The bytes are taken as two words, and the first zero byte found in them
// at once (a byte b is zero where (b - 1) & ~b has its top bit set; a false
// mark can only follow a true one): the loop of a byte at a time costs a
// mispredicted branch per name, which is a tenth of a save.
static_assert(sizeof(ElementAttributes::name) == 12, "a name of 8 + 4 bytes");
inline size_t Name_Length(const ElementAttributes &a) {
    // Spelled out, so that the compiler makes each word one load.
    const auto byte = [&a](unsigned k) { return uint64_t{static_cast<uint8_t>(a.name[k])}; };
    const uint64_t head = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24 | byte(4) << 32 |
                          byte(5) << 40 | byte(6) << 48 | byte(7) << 56;
    const uint64_t tail = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
    constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
    const uint64_t head_zeros = (head - kOnes) & ~head & kTops;
    if (head_zeros != 0) return static_cast<size_t>(__builtin_ctzll(head_zeros)) / 8;
    // The tail word's upper half is zero: its own first zero byte says 12.
    const uint64_t tail_zeros = (tail - kOnes) & ~tail & kTops;
    return 8 + static_cast<size_t>(__builtin_ctzll(tail_zeros)) / 8;
}

// An attribute record's body, of body bytes (the name's length worked out
// by the caller, from which it follows).
inline uint8_t *Encode_Attributes(uint8_t *out, const ElementAttributes &a, size_t body) {
    // The head's text field, the name, is its length byte and its at most
    // 12 bytes, taken from the block as they lie; then the rest of the head.
    // All 12 are copied, a copy of fixed size: the fields after the name,
    // more than 12 bytes, overwrite what lies past it.
    const size_t n = body - kAttributeFixedBytes;
    static_assert(kAttributeFixedBytes - 1 >= sizeof a.name, "the fields after the name cover its room");
    *out++ = static_cast<uint8_t>(n);
    std::memcpy(out, a.name, sizeof a.name);
    out += n;
    static_assert(kAttributeHeadLetters[0] == 's', "the head starts with the name");
    const uint32_t flags = a.attr_flags;
    const auto field = [flags](uint32_t mask, unsigned shift) {
        return static_cast<int32_t>(Attr_Field(flags, mask, shift));
    };
    out = Bin_Encode(
        out, [] { return kAttributeHeadLetters + 1; }, field(GEO_ATTR_STATUS_MASK, GEO_ATTR_STATUS_SHIFT),
        field(GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT), a.group_links,
        field(GEO_ATTR_USER_BIT_1_MASK, GEO_ATTR_USER_BIT_1_SHIFT),
        field(GEO_ATTR_USER_BIT_2_MASK, GEO_ATTR_USER_BIT_2_SHIFT), a.user_word, a.colour, a.pen,
        field(GEO_ATTR_USER_CODE_3_MASK, GEO_ATTR_USER_CODE_3_SHIFT),
        field(GEO_ATTR_USER_CODE_2_MASK, GEO_ATTR_USER_CODE_2_SHIFT),
        field(GEO_ATTR_USER_CODE_4_MASK, GEO_ATTR_USER_CODE_4_SHIFT));
    // The layer bytes are 'b' fields: one byte each, as they lie.
    std::memcpy(out, a.layers, sizeof a.layers);
    out += sizeof a.layers;
    return Bin_Encode(out, BIN_FORMAT(kAttributeTailLetters), a.user_long, a.model);
}

int16_t Write_Attributes(GeoFile *f) {
    // The record's length is known before it is encoded: its prefix goes
    // out with it and nothing is patched.
    return Write_Framed_Records<ElementAttributes>(
        f, kTypeAttributes, kAttributeTick,
        [](const ElementAttributes &a) { return kAttributeFixedBytes + Name_Length(a); }, Encode_Attributes);
}

// Appends count models; their frames are derived once the attribute blocks,
// which name their parents, are in.
int16_t Read_Models(GeoFile *f, uint32_t count) {
    return Read_Records<ModelRecord>(f, kTypeModel, count, [](GeoFile *in, ModelRecord &rec) -> int16_t {
        double *m = rec.mat_local;
        return Bin_Read(in, kModelLetters, &rec.attr_index, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6],
                        &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13], &m[14],
                        &m[15]) == Bin_Letters_Count(kModelLetters)
                   ? kFileOk
                   : kFileShortRead;
    });
}

// One attribute record: its length, the name as a text, the flags' fields
// one by one, the layer bytes, user_long and model.
int16_t Decode_Attributes(GeoFile *f, ElementAttributes &a) {
    uint16_t length = 0;
    char name[kBinTextBuffer];
    uint8_t status = 0, phys_dep = 0, user_bit_1 = 0, user_bit_2 = 0;
    uint8_t user_code_3 = 0, user_code_2 = 0, user_code_4 = 0;
    uint16_t colour = 0, pen = 0;
    if (Bin_Read(f, "i", &length) != 1 ||
        Bin_Read(f, kAttributeHeadLetters, BinText(name), &status, &phys_dep, &a.group_links, &user_bit_1,
                 &user_bit_2, &a.user_word, &colour, &pen, &user_code_3, &user_code_2,
                 &user_code_4) != Bin_Letters_Count(kAttributeHeadLetters) ||
        GeoFile_Read(f, a.layers, sizeof a.layers) != sizeof a.layers ||
        Bin_Read(f, kAttributeTailLetters, &a.user_long, &a.model) !=
            Bin_Letters_Count(kAttributeTailLetters)) {
        return kFileShortRead;
    }
    // The block holds 11 characters and the NUL: a longer name keeps its
    // first 11, as the names made here are cut.
    Attr_Put_Name(&a, name);
    uint32_t flags = 0;
    flags = Attr_With_Field(flags, GEO_ATTR_STATUS_MASK, GEO_ATTR_STATUS_SHIFT, status);
    flags = Attr_With_Field(flags, GEO_ATTR_PHYS_DEP_MASK, GEO_ATTR_PHYS_DEP_SHIFT, phys_dep);
    flags = Attr_With_Field(flags, GEO_ATTR_USER_BIT_1_MASK, GEO_ATTR_USER_BIT_1_SHIFT, user_bit_1);
    flags = Attr_With_Field(flags, GEO_ATTR_USER_BIT_2_MASK, GEO_ATTR_USER_BIT_2_SHIFT, user_bit_2);
    flags = Attr_With_Field(flags, GEO_ATTR_USER_CODE_3_MASK, GEO_ATTR_USER_CODE_3_SHIFT, user_code_3);
    flags = Attr_With_Field(flags, GEO_ATTR_USER_CODE_2_MASK, GEO_ATTR_USER_CODE_2_SHIFT, user_code_2);
    flags = Attr_With_Field(flags, GEO_ATTR_USER_CODE_4_MASK, GEO_ATTR_USER_CODE_4_SHIFT, user_code_4);
    a.attr_flags = flags;
    a.colour = static_cast<uint8_t>(colour);
    a.pen = static_cast<uint8_t>(pen);
    return kFileOk;
}

int16_t Read_Attributes(GeoFile *f, uint32_t count) {
    return Read_Records<ElementAttributes>(f, kTypeAttributes, count, Decode_Attributes);
}

}  // namespace

int16_t Model_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 0;
    return Write_Models(stream);
}

int16_t Model_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Models(stream, count);
}

int16_t Attributes_Write(GeoFile *stream, int16_t *section_flag) {
    *section_flag = 1;
    return Write_Attributes(stream);
}

int16_t Attributes_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Attributes(stream, count);
}
