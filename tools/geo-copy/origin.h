// origin.h -- what a geometry file says about itself, read from its first
// bytes for geo-copy: the program name, version and date of its header,
// whether it has the setup sections, and the registry its directory was
// written from.
//
// The bytes may be anything (the scan runs before the library has judged
// the file): every length and offset is checked against the bytes given,
// in 64-bit arithmetic, so that no length field makes the scan wrap, loop
// or read past the end.
#ifndef GEOEXPORT_TOOLS_GEO_COPY_ORIGIN_H
#define GEOEXPORT_TOOLS_GEO_COPY_ORIGIN_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace geocopy {

// The header, the fixed sections and the directory lie within the first
// 4 KiB of any file.
constexpr size_t kHeadBytes = 4096;

struct Origin {
    std::string name, version;
    int32_t date = 0;
    int32_t setup = 0;  // 1 when setup section 123 follows section 40
    int32_t flags = 0;  // new_zarn_db's: 2 surface types, 4 machining types, 8 also type 80
};

// Reads the origin from the first size bytes of a file (at most kHeadBytes
// are looked at). False when the header or the sections up to the
// directory do not fit in them.
bool Read_Origin(const uint8_t *bytes, size_t size, Origin *origin);

}  // namespace geocopy

#endif
