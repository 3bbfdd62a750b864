// origin.cpp -- what a geometry file says about itself (origin.h).
#include "origin.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace geocopy {

namespace {

// The bytes looked at, with every read bounded by their size. Positions
// are 64-bit, and a section's end (its position, 6 bytes of code and
// length, and a length of up to 2^32 - 1) always fits in one.
struct Head {
    const uint8_t *b;
    uint64_t size;

    bool Has(uint64_t at, uint64_t n) const { return at <= size && size - at >= n; }
    uint16_t Le16(uint64_t at) const { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
    uint32_t Le32(uint64_t at) const {
        return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
               static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    // A counted text (a length byte, then the bytes) at *at, which moves
    // past it.
    bool Text(uint64_t *at, std::string *out) const {
        if (!Has(*at, 1) || !Has(*at + 1, b[*at])) return false;
        out->assign(reinterpret_cast<const char *>(b + *at + 1), b[*at]);
        *at += 1 + static_cast<uint64_t>(b[*at]);
        return true;
    }
    // A section's header (code, length, count, flag, number) fits at pos.
    bool Section_At(uint64_t pos) const { return Has(pos, 16); }
    // Where the section at pos ends and the next begins; always past pos.
    uint64_t Next(uint64_t pos) const { return pos + 6 + static_cast<uint64_t>(Le32(pos + 2)); }
};

}  // namespace

bool Read_Origin(const uint8_t *bytes, size_t size, Origin *o) {
    const Head h{bytes, std::min<uint64_t>(size, kHeadBytes)};
    if (!h.Section_At(0)) return false;
    uint64_t at = 16;
    std::string skip;
    if (!h.Text(&at, &skip) || !h.Text(&at, &skip)) return false;
    at += 4;  // the time written
    if (!h.Text(&at, &o->name) || !h.Text(&at, &o->version) || !h.Has(at, 4)) return false;
    o->date = static_cast<int32_t>(h.Le32(at));
    // After the header and section 40: setup section 123, or the directory.
    uint64_t pos = 0;
    for (int k = 0; k < 2 && h.Section_At(pos); ++k) pos = h.Next(pos);
    if (!h.Section_At(pos)) return false;
    o->setup = h.Le16(pos) == 123 ? 1 : 0;
    while (h.Section_At(pos) && h.Le16(pos) != 2) pos = h.Next(pos);
    const uint64_t entries = pos + 16;
    const auto code_of = [&](uint64_t type) {
        const uint64_t e = entries + 6 * type;
        return h.Has(e, 2) ? h.Le16(e) : 0;
    };
    // The registry's flags: 2 surface types, 4 machining types, 8 also type 80.
    if (code_of(6) == 131) o->flags |= 2;
    if (code_of(80) == 380) {
        o->flags |= 8;
    } else if (code_of(40) == 300) {
        o->flags |= 4;
    }
    return true;
}

}  // namespace geocopy
