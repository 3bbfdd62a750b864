// texts.h -- texts (type 13): a string placed in space, written along a
// direction in a plane, with a character height.
#ifndef GEOEXPORT_ELEMENTS_TEXTS_H
#define GEOEXPORT_ELEMENTS_TEXTS_H

#include <cstdint>

#include "db/registry.h"
#include <tuple>

#include "fileio/binio.h"
#include "geoexport.h"

// The three integers a text of a kind other than 0 carries instead of a height.
struct TextKindValues {
    int16_t first;
    int16_t second;
    int32_t third;
};

struct TextRecord {
    uint32_t attr_index;
    char *text;       // private NUL-terminated copy, owned; null when none
    float x, y, z;    // position
    float x_axis[3];  // direction of writing
    float y_axis[3];  // second direction of the text plane
    int16_t plane;    // axis code of the plane: 0, +-1, +-2, +-3
    int16_t kind;     // 0: a text with a height (the only kind created)
    union {
        float height;           // kind 0
        TextKindValues values;  // any other kind
    };
};

static_assert(sizeof(void *) != 4 || sizeof(TextRecord) <= 56, "text record");

// A kind-0 file record is kTextFileFixedBytes + the string's length (at
// most 255): "lfffffffffcc", "f", then the string as an 's' field.
// The file record: the head, then the height (kind 0) or the kind's three
// values, then the string.
inline constexpr char kTextHeadLetters[] = "lfffffffffcc";
inline constexpr char kTextHeightLetters[] = "f";
inline constexpr char kTextKindValuesLetters[] = "ccl";
inline constexpr char kTextStringLetters[] = "s";
template <class R>
auto Text_Head_Fields(R &r) {
    return std::tie(r.attr_index, r.x, r.y, r.z, r.x_axis[0], r.x_axis[1], r.x_axis[2], r.y_axis[0],
                    r.y_axis[1], r.y_axis[2]);
}
constexpr int kTextHeadBytes = Bin_Letters_Size(kTextHeadLetters);
constexpr int kTextFileFixedBytes =
    kTextHeadBytes + Bin_Letters_Size(kTextHeightLetters) + Bin_Letters_Size(kTextStringLetters);

int16_t Text_Write(GeoFile *stream, int16_t *section_flag);
int16_t Text_Read(GeoFile *stream, uint16_t version, uint32_t count);
// The axis code of the plane of the directions u and v (3 doubles each):
// the first axis along which both have no component, signed by their
// normal's component along it; 0 when there is none.
int16_t Text_Plane(const double *u, const double *v);
// Frees the string a record owns.
void Text_Release(ElementType type, int32_t index);

#endif
