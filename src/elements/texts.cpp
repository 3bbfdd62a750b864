// texts.cpp -- creation, writing and reading of texts (type 13).
#include "elements/texts.h"

#include <cstring>

#include "db/creation.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "geom/vector.h"
#include "runtime/heap.h"
#include "runtime/trace.h"
#include "storage/dbf.h"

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

// "lfffffffffcc": attribute index, position, both directions, plane, kind.
constexpr int kTextHeadBytes = 4 + 9 * 4 + 1 + 1;
constexpr int kTextHeightBytes = 4;          // "f"
constexpr int kTextKindValuesBytes = 1 + 1 + 4;  // "ccl"
static_assert(kTextHeadBytes + kTextHeightBytes + 1 == kTextFileFixedBytes,
              "a kind-0 record: head, height, the string's length byte");

bool Write_Failed(GeoFile *f, int written, int expected) {
    return written != expected || GeoFile_Error(f);
}

}  // namespace

int32_t DB_Create_Text_Tmp(const double *position, const double *x_axis, const double *y_axis,
                           const char *text, double height) {
    if (position == nullptr || x_axis == nullptr || y_axis == nullptr) return -1;
    const int32_t a = Element_Reserve_Attributes();
    if (a < 0) return -1;

    TextRecord rec{};
    rec.attr_index = static_cast<uint32_t>(a);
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

    const int32_t n = Element_Store(kTypeText, &rec, sizeof rec);
    if (n < 0) Heap_Free(rec.text);
    return n;
}

int16_t Text_Write(GeoFile *stream, int16_t *section_flag) {
    // Section 108 is flagged 1 although its records carry no length.
    *section_flag = 1;
    const uint32_t confirmed = TypeDescriptors[kTypeText].confirmed;
    for (uint32_t i = 0; i < confirmed; ++i) {
        const auto *rec = static_cast<const TextRecord *>(Dbf_Get_Record(kTypeText, i));
        if (rec == nullptr) return kFileMissingRecord;
        const char *text = rec->text != nullptr ? rec->text : "";

        if (rec->kind == 0) {
            // The text of every record this library creates: one write.
            const int written = Bin_Write(stream, BIN_FORMAT("lfffffffffccfs"), rec->attr_index, rec->x,
                                          rec->y, rec->z, rec->x_axis[0], rec->x_axis[1], rec->x_axis[2],
                                          rec->y_axis[0], rec->y_axis[1], rec->y_axis[2], rec->plane,
                                          rec->kind, rec->height, text);
            const int expected = kTextFileFixedBytes + static_cast<int>(Bin_Text_Length(text));
            if (Write_Failed(stream, written, expected)) return kFileWriteFailed;
        } else {
            int written = Bin_Write(stream, BIN_FORMAT("lfffffffffcc"), rec->attr_index, rec->x, rec->y,
                                    rec->z, rec->x_axis[0], rec->x_axis[1], rec->x_axis[2],
                                    rec->y_axis[0], rec->y_axis[1], rec->y_axis[2], rec->plane, rec->kind);
            if (Write_Failed(stream, written, kTextHeadBytes)) return kFileWriteFailed;
            written = Bin_Write(stream, BIN_FORMAT("ccl"), rec->values.first, rec->values.second,
                                rec->values.third);
            if (Write_Failed(stream, written, kTextKindValuesBytes)) return kFileWriteFailed;
            written = Bin_Write(stream, BIN_FORMAT("s"), text);
            if (written < 1 || GeoFile_Error(stream)) return kFileWriteFailed;
        }
        Progress_Tick(10);
    }
    return kFileOk;
}

int16_t Text_Read(GeoFile *stream, uint16_t /*version*/, uint32_t count) {
    TypeDescriptor &d = TypeDescriptors[kTypeText];
    for (uint32_t k = 0; k < count; ++k) {
        void *slot = Dbf_Alloc_Record(kTypeText, d.count);
        if (slot == nullptr) return kFileNoMemory;

        // The record reaches its slot only once whole: a failed read leaves
        // nothing that owns memory behind.
        TextRecord rec{};
        int8_t plane = 0;
        int8_t kind = 0;
        if (Bin_Read(stream, "lfffffffffcc", &rec.attr_index, &rec.x, &rec.y, &rec.z,
                     &rec.x_axis[0], &rec.x_axis[1], &rec.x_axis[2], &rec.y_axis[0],
                     &rec.y_axis[1], &rec.y_axis[2], &plane, &kind) != 12) {
            return kFileShortRead;
        }
        rec.plane = plane;
        rec.kind = kind;
        if (rec.kind != 0) {
            int8_t first = 0;
            int8_t second = 0;
            if (Bin_Read(stream, "ccl", &first, &second, &rec.values.third) != 3) {
                return kFileShortRead;
            }
            rec.values.first = first;
            rec.values.second = second;
        } else if (Bin_Read(stream, "f", &rec.height) != 1) {
            return kFileShortRead;
        }
        char buffer[kBinTextBuffer];
        if (Bin_Read(stream, "s", BinText(buffer)) != 1) return kFileShortRead;
        rec.text = Text_Copy(buffer);
        if (rec.text == nullptr) return kFileNoMemory;

        std::memcpy(slot, &rec, sizeof rec);
        d.count += 1;
        Progress_Tick(10);
    }
    return kFileOk;
}

void Text_Release(ElementType type, int32_t index) {
    auto *rec = static_cast<TextRecord *>(Dbf_Get_Record(type, static_cast<uint32_t>(index)));
    if (rec == nullptr) return;
    Heap_Free(rec->text);
    rec->text = nullptr;
}
