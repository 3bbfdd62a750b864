// texts.cpp -- creation, writing and reading of texts (type 13).
#include "elements/texts.h"

#include <cstring>

#include "db/creation.h"
#include "elements/element_types.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "fileio/record_reader.h"
#include "fileio/record_writer.h"
#include "geom/vector.h"
#include "runtime/heap.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

// The string's private copy comes from the plain heap, not the traced
// allocator: it leaves no trace line. Null when s is null or memory runs out.
char *Text_Copy(const char *s) {
    if (s == nullptr) return nullptr;
    const size_t n = std::strlen(s) + 1;
    auto *copy = static_cast<char *>(Heap_Calloc(n, 1));
    if (copy != nullptr) std::memcpy(copy, s, n);
    return copy;
}

// The bytes of a record in the file, and its encoding.
size_t Text_File_Bytes(const TextRecord &r) {
    const int values =
        r.kind == 0 ? Bin_Letters_Size(kTextHeightLetters) : Bin_Letters_Size(kTextKindValuesLetters);
    const char *text = r.text != nullptr ? r.text : "";
    return static_cast<size_t>(kTextHeadBytes + values + Bin_Letters_Size(kTextStringLetters)) +
           Bin_Text_Length(text);
}

uint8_t *Encode_Text(uint8_t *out, const TextRecord &r) {
    out = Encode_Fields<kTextHeadLetters>(
        out, std::tuple_cat(Text_Head_Fields(r), std::make_tuple(r.plane, r.kind)));
    if (r.kind == 0) {
        out = Bin_Encode(out, BIN_FORMAT(kTextHeightLetters), r.height);
    } else {
        out = Bin_Encode(out, BIN_FORMAT(kTextKindValuesLetters), r.values.first, r.values.second,
                         r.values.third);
    }
    return Bin_Encode(out, BIN_FORMAT(kTextStringLetters), r.text != nullptr ? r.text : "");
}

}  // namespace

// The axis code of the plane of u and v: the first axis along which both
// directions have no component, signed by the normal's component along it;
// 0 when there is none.
int16_t Text_Plane(const double *u, const double *v) {
    for (int i = 0; i < 3; ++i) {
        if (Tol_Equal(u[i], 0.0) && Tol_Equal(v[i], 0.0)) {
            const Vect3d a{u[0], u[1], u[2]};
            const Vect3d b{v[0], v[1], v[2]};
            Vect3d n;
            Vect3d_Cross(&n, &a, &b);
            const double along = i == 0 ? n.x : i == 1 ? n.y : n.z;
            return static_cast<int16_t>(along >= 0.0 ? i + 1 : -(i + 1));
        }
    }
    return 0;
}

int32_t DB_Create_Text_Tmp(const double *position, const double *x_axis, const double *y_axis,
                           const char *text, double height) {
    const FpExportScope fp_scope;
    if (position == nullptr || x_axis == nullptr || y_axis == nullptr) return -1;
    Creation c;
    if (!Creation_Begin(&c, kTypeText)) return -1;

    TextRecord rec{};
    rec.attr_index = static_cast<uint32_t>(c.attr_index);
    // A copy that fails leaves a null string, written as an empty one.
    rec.text = Text_Copy(text);
    rec.x = static_cast<float>(position[0]);
    rec.y = static_cast<float>(position[1]);
    rec.z = static_cast<float>(position[2]);
    for (int k = 0; k < 3; ++k) {
        rec.x_axis[k] = static_cast<float>(x_axis[k]);
        rec.y_axis[k] = static_cast<float>(y_axis[k]);
    }
    rec.plane = Text_Plane(x_axis, y_axis);
    rec.kind = 0;
    rec.height = static_cast<float>(height);

    const int32_t n = Creation_Commit(c, &rec, sizeof rec);
    if (n < 0) Heap_Free(rec.text);
    return n;
}

int16_t Text_Write(GeoFile *stream, int16_t *section_flag) {
    // Section 108 is flagged 1 although its records carry no length.
    *section_flag = 1;
    return Write_Records<TextRecord>(stream, kTypeText, kElementTick, Text_File_Bytes, Encode_Text);
}

int16_t Text_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    return Read_Records<TextRecord>(stream, kTypeText, count, [](GeoFile *f, TextRecord &rec) -> int16_t {
        int8_t plane = 0;
        int8_t kind = 0;
        if (Read_Fields<kTextHeadLetters>(f, std::tuple_cat(Text_Head_Fields(rec), std::tie(plane, kind))) !=
            Bin_Letters_Count(kTextHeadLetters)) {
            return kFileShortRead;
        }
        rec.plane = plane;
        rec.kind = kind;
        if (rec.kind != 0) {
            int8_t first = 0;
            int8_t second = 0;
            if (Bin_Read(f, kTextKindValuesLetters, &first, &second, &rec.values.third) !=
                Bin_Letters_Count(kTextKindValuesLetters)) {
                return kFileShortRead;
            }
            rec.values.first = first;
            rec.values.second = second;
        } else if (Bin_Read(f, kTextHeightLetters, &rec.height) != 1) {
            return kFileShortRead;
        }
        char buffer[kBinTextBuffer];
        if (Bin_Read(f, kTextStringLetters, BinText(buffer)) != 1) return kFileShortRead;
        rec.text = Text_Copy(buffer);
        return rec.text != nullptr ? kFileOk : kFileNoMemory;
    });
}

void Text_Release(ElementType type, int32_t index) {
    auto *rec = static_cast<TextRecord *>(Dbf_Get_Record(type, static_cast<uint32_t>(index)));
    if (rec == nullptr) return;
    Heap_Free(rec->text);
    rec->text = nullptr;
}
