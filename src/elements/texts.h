// texts.h -- texts (type 13): a string placed in space, written along a
// direction in a plane, with a character height.
#ifndef GEOEXPORT_ELEMENTS_TEXTS_H
#define GEOEXPORT_ELEMENTS_TEXTS_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"

// The three integers a text of a kind other than 0 carries instead of a height.
struct TextKindValues {
    int16_t first;
    int16_t second;
    int32_t third;
};

struct TextRecord {
    uint32_t attr_index;
    char *text;         // private NUL-terminated copy, owned; null when none
    float x, y, z;      // position
    float x_axis[3];    // direction of writing
    float y_axis[3];    // second direction of the text plane
    int16_t plane;      // axis code of the plane: 0, +-1, +-2, +-3
    int16_t kind;       // 0: a text with a height (the only kind created)
    union {
        float height;             // kind 0
        TextKindValues values;    // any other kind
    };
};

static_assert(sizeof(void *) != 4 || sizeof(TextRecord) <= 56, "text record");

// A kind-0 file record is kTextFileFixedBytes + the string's length (at
// most 255): "lfffffffffcc", "f", then the string as an 's' field.
constexpr int kTextFileFixedBytes = 4 + 9 * 4 + 1 + 1 + 4 + 1;

int16_t Text_Write(GeoFile *stream, int16_t *section_flag);
int16_t Text_Read(GeoFile *stream, uint16_t version, uint32_t count);
// Frees the string a record owns.
void Text_Release(ElementType type, int32_t index);

#endif
