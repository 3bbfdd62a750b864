// types.cpp -- the element types a geometry file can name, and the names of
// the sections: the rows of records.def.
#include <algorithm>
#include <cstring>
#include <string>

#include "geofmt.h"
#include "records.h"
#include "walk.h"

namespace geofmt {
namespace {

// Tells whether records of this code list other elements: true when the layout has a reference
// list (R) or family members (F). Layout_Of gets no version here, so the newest known layout
// decides, and a code without one counts as having no members.
bool Has_Members(uint16_t code) {
    const walk::Layout *l = walk::Layout_Of(code);
    if (l == nullptr) return false;
    for (const walk::FieldDescription &f : l->fields) {
        if (f.letter == 'R' || f.letter == 'F') return true;
    }
    return false;
}

std::vector<TypeInfo> Build_Types() {
    std::vector<TypeInfo> types;
    for (const records::TypeRow &r : records::kTypes) {
        // The values go in by position, so their order here must follow TypeInfo's.
        types.push_back(TypeInfo{r.type, r.code, r.tag, r.name, r.attr != 0,
                                 std::strcmp(r.group, "always") == 0, r.drawn, r.order, r.geo != 0, r.group,
                                 Has_Members(r.code)});
    }
    // Rows with the same type keep their table order, so Type_Info finds the earlier one.
    std::stable_sort(types.begin(), types.end(),
                     [](const TypeInfo &a, const TypeInfo &b) { return a.type < b.type; });
    return types;
}

// The codes of the types that pass keep, by their order.
template <class Keep>
std::vector<uint16_t> Ordered_Codes(Keep keep) {
    std::vector<TypeInfo> kept;
    for (const TypeInfo &t : Types()) {
        if (keep(t)) kept.push_back(t);
    }
    // Types() comes sorted by type, and a stable sort keeps that for equal orders; types of order
    // 0 come first.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TypeInfo &a, const TypeInfo &b) { return a.order < b.order; });
    std::vector<uint16_t> codes;
    for (const TypeInfo &t : kept) codes.push_back(t.code);
    return codes;
}

}  // namespace

// Built on the first call and kept until exit, so pointers from Type_Info and Type_Of_Code stay
// good. Build_Types must not call this, as it would re-enter the initialization.
const std::vector<TypeInfo> &Types() {
    static const std::vector<TypeInfo> types = Build_Types();
    return types;
}

const TypeInfo *Type_Info(int type) {
    for (const TypeInfo &t : Types()) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

const TypeInfo *Type_Of_Code(uint16_t code) {
    for (const TypeInfo &t : Types()) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

const std::vector<uint16_t> &Drawn_Codes() {
    static const std::vector<uint16_t> codes =
        Ordered_Codes([](const TypeInfo &t) { return t.drawn[0] != '\0'; });
    return codes;
}

const char *Drawn_Class(uint16_t code) {
    const TypeInfo *t = Type_Of_Code(code);
    return t != nullptr && t->drawn[0] != '\0' ? t->drawn : nullptr;
}

// Types with members but no drawn class, so none of them contributes to Drawn_Codes.
const std::vector<uint16_t> &Composite_Codes() {
    static const std::vector<uint16_t> codes =
        Ordered_Codes([](const TypeInfo &t) { return t.has_members && t.drawn[0] == '\0'; });
    return codes;
}

const std::vector<FixedSection> &Fixed_Sections() {
    static const std::vector<FixedSection> sections = [] {
        std::vector<FixedSection> out;
        for (const records::SectionRow &r : records::kSections)
            out.push_back(FixedSection{r.code, r.name, r.count});
        return out;
    }();
    return sections;
}

// A fixed section's name wins over a type's with the same code.
std::string Section_Name(uint16_t code) {
    for (const FixedSection &s : Fixed_Sections()) {
        if (s.code == code) return s.name;
    }
    if (const TypeInfo *t = Type_Of_Code(code)) return t->name;
    return "unknown";
}

// Layers run from each byte's high bit: layer 10 is byte 1, shift 5, mask 0x20. The range check
// keeps n / 8 within the 32 bytes.
bool Layer_Set(const uint8_t layers[32], int n) {
    if (n < 0 || n > 255) return false;
    return (layers[n / 8] >> (7 - n % 8)) & 1;
}

}  // namespace geofmt
