// attributes.cpp -- the default attribute block, layers and element naming.
#include "db/attributes.h"

#include <cstring>

#include "db/registry.h"
#include "storage/dbf.h"

ElementAttributes DefaultAttributes;

namespace {

// Writes tag and number ("%s%u") into a 12-byte name. This runs once per
// element, so it does not go through printf. A tag with a number of many
// digits is cut to the 11 characters the name holds; the name always stays
// NUL-terminated.
void Format_Name(char (&name)[12], const char *tag, uint32_t number) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    size_t at = 0;
    for (const char *t = tag != nullptr ? tag : ""; *t != '\0' && at + 1 < sizeof name; ++t) {
        name[at++] = *t;
    }
    while (n > 0 && at + 1 < sizeof name) name[at++] = digits[--n];
    name[at] = '\0';
}

}  // namespace

void DB_Init_Default_Attrib(void) {
    std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);
    uint32_t flags = 0;
    flags = Attr_With_Field(flags, GEO_ATTR_STATUS_MASK, GEO_ATTR_STATUS_SHIFT, GEO_STATUS_NORMAL);
    flags = Attr_With_Field(flags, GEO_ATTR_USER_CODE_4_MASK, GEO_ATTR_USER_CODE_4_SHIFT, 2);
    DefaultAttributes.attr_flags = flags;
    DefaultAttributes.model = -1;
}

void DB_Set_Pen(int32_t colour, int32_t pen) {
    DefaultAttributes.colour = static_cast<uint8_t>(colour & 0xFF);
    DefaultAttributes.pen = static_cast<uint8_t>(pen & 0xFF);
}

uint8_t *DB_Set_Layer(uint32_t layer) {
    const uint32_t n = layer % 256;
    DefaultAttributes.layers[n / 8] |= static_cast<uint8_t>(0x80u >> (n % 8));
    return DefaultAttributes.layers;
}

int32_t DB_Set_Model(int32_t model) {
    DefaultAttributes.model = model;
    return model;
}

ElementAttributes *DB_Get_Element_Attribute(int16_t type, int32_t index) {
    if (!Type_Has_Attributes(type)) return nullptr;
    const void *record = Dbf_Get_Record(type, static_cast<uint32_t>(index));
    if (record == nullptr) return nullptr;
    uint32_t attr_index;
    std::memcpy(&attr_index, record, sizeof attr_index);
    return static_cast<ElementAttributes *>(Dbf_Get_Record(kTypeAttributes, attr_index));
}

void DB_Build_Attrib(int16_t type, int32_t index) {
    if (!Type_Is_Registered(type) || !Type_Has_Attributes(type)) return;
    ElementAttributes *block = DB_Get_Element_Attribute(type, index);
    if (block == nullptr) return;
    std::memcpy(block, &DefaultAttributes, sizeof *block);
    Format_Name(block->name, TypeTags[type], TypeDescriptors[type].next_number - 1);
}
