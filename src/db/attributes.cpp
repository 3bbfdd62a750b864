// attributes.cpp -- the default attribute block, layers and element naming.
#include "db/attributes.h"

#include <cstring>

#include "db/registry.h"
#include "storage/dbf.h"

ElementAttributes DefaultAttributes;

namespace {

// The name given last to an element of each type. A type's names follow
// its creations, each number one more than the last: the next name is then
// the last one with its number counted up in place, not formatted afresh.
struct LastName {
    const char *tag;  // null: no name to count up from
    uint32_t number;
    uint8_t digits;  // where the number begins in text
    uint8_t end;     // where it ends: the NUL
    char text[12];   // NUL-terminated, zero after the NUL
};
LastName g_last_names[kTypeCount];

// Writes tag and number ("%s%u") into c.text, without printf. A tag with a
// number of many digits is cut to the 11 characters the name holds, keeping
// the most significant digits; such a name is not counted up from.
void Format_Name(LastName &c, const char *tag, uint32_t number) {
    constexpr size_t kMostChars = kAttrNameChars;
    static_assert(sizeof c.text == kAttrNameChars + 1, "a name and its NUL");
    char digits[10];
    size_t n = 0;
    uint32_t rest = number;
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    std::memset(c.text, 0, sizeof c.text);
    size_t at = 0;
    for (const char *t = tag != nullptr ? tag : ""; *t != '\0' && at < kMostChars; ++t) {
        c.text[at++] = *t;
    }
    c.digits = static_cast<uint8_t>(at);
    while (n > 0 && at < kMostChars) c.text[at++] = digits[--n];
    c.end = static_cast<uint8_t>(at);
    c.tag = n == 0 ? tag : nullptr;  // every digit is in the name
    c.number = number;
}

// Counts the number of c up by one in place. False when it would need one
// more digit (it was all nines): the name is then to be formatted afresh.
bool Count_Up(LastName &c) {
    for (size_t k = c.end; k > c.digits; --k) {
        char &digit = c.text[k - 1];
        if (digit != '9') {
            ++digit;
            ++c.number;
            return true;
        }
        digit = '0';
    }
    return false;
}

// The name of the element numbered number of a type with this tag.
const char *Element_Name(ElementType type, const char *tag, uint32_t number) {
    LastName &c = g_last_names[type];
    const bool next = tag != nullptr && c.tag == tag && number != 0 && number - 1 == c.number;
    if (!next || !Count_Up(c)) Format_Name(c, tag, number);
    return c.text;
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
    return Attributes_Of(type, index);
}

void DB_Build_Attrib(int16_t type, int32_t index) {
    if (!Type_Is_Registered(type) || !Type_Has_Attributes(type)) return;
    ElementAttributes *block = Attributes_Of(type, index);
    if (block == nullptr) return;
    std::memcpy(block, &DefaultAttributes, sizeof *block);
    Attr_Put_Name(block, Element_Name(type, TypeTags[type], TypeDescriptors[type].next_number - 1));
}
