// attributes.h -- element attribute blocks, the default block and layers.
//
// Every element of a type with attributes owns one 72-byte ElementAttributes
// block, a record of table 30 named by the element record's first field,
// attr_index. The host shapes one process-wide default block and stamps it
// onto elements with DB_Build_Attrib.
#ifndef GEOEXPORT_DB_ATTRIBUTES_H
#define GEOEXPORT_DB_ATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/registry.h"
#include "geoexport.h"
#include "storage/dbf.h"

// The block layout is shared with the host by address: fixed on every target.
static_assert(sizeof(ElementAttributes) == 72, "attribute block size");
static_assert(offsetof(ElementAttributes, name) == 0, "name");
static_assert(offsetof(ElementAttributes, group_links) == 12, "group_links");
static_assert(offsetof(ElementAttributes, attr_flags) == 16, "attr_flags");
static_assert(offsetof(ElementAttributes, layers) == 20, "layers");
static_assert(offsetof(ElementAttributes, user_word) == 52, "user_word");
static_assert(offsetof(ElementAttributes, user_long) == 56, "user_long");
static_assert(offsetof(ElementAttributes, colour) == 60, "colour");
static_assert(offsetof(ElementAttributes, pen) == 61, "pen");
static_assert(offsetof(ElementAttributes, model) == 64, "model");
static_assert(offsetof(ElementAttributes, spare) == 68, "spare");
static_assert(sizeof(ElementRef) == 8 && offsetof(ElementRef, index) == 4, "ElementRef");

// The value of one attr_flags field, and the flags with that field replaced.
inline uint32_t Attr_Field(uint32_t flags, uint32_t mask, unsigned shift) { return (flags & mask) >> shift; }
inline uint32_t Attr_With_Field(uint32_t flags, uint32_t mask, unsigned shift, uint32_t value) {
    return (flags & ~mask) | ((value << shift) & mask);
}

// The most characters a block's name holds: its last byte is always the NUL.
constexpr size_t kAttrNameChars = sizeof(ElementAttributes::name) - 1;

// Puts name into the block: its first kAttrNameChars characters at most,
// then zero bytes to the end of the field, so that the name always ends
// with a NUL. The one rule for names made here and names read from a file.
inline void Attr_Put_Name(ElementAttributes *a, const char *name) {
    size_t n = 0;
    while (n < kAttrNameChars && name[n] != '\0') ++n;
    std::memset(a->name, 0, sizeof a->name);
    std::memcpy(a->name, name, n);
}

// The process-wide default block (all zero bytes when the library loads).
extern ElementAttributes DefaultAttributes;

// The attribute block of an element, or null when the type has none or the
// element does not exist: what DB_Get_Element_Attribute returns to the host.
// Inline: it is called once per element.
inline ElementAttributes *Attributes_Of(int16_t type, int32_t index) {
    if (!Type_Has_Attributes(type)) return nullptr;
    const void *record = Dbf_Get_Record(type, static_cast<uint32_t>(index));
    if (record == nullptr) return nullptr;
    uint32_t attr_index;
    std::memcpy(&attr_index, record, sizeof attr_index);
    return static_cast<ElementAttributes *>(Dbf_Get_Record(kTypeAttributes, attr_index));
}

#endif
