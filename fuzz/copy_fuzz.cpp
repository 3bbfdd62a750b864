// copy_fuzz.cpp -- libFuzzer target over geo-copy's scan of a file's first
// bytes (tools/geo-copy/origin.h), which runs before the library has judged
// the file: any input must end (no length may make the scan wrap or loop:
// libFuzzer's -timeout catches a hang), read nothing outside the input
// (AddressSanitizer), and give an origin geo-copy can pass on:
//   - the program name and version are counted texts of at most 255 bytes;
//   - setup is 0 or 1, the registry flags some of 2, 4 and 8, never 4 with 8;
//   - only the first kHeadBytes bytes count: the input cut there gives the
//     same answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "origin.h"

namespace {

void Require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "copy_fuzz: %s\n", what);
        std::abort();
    }
}

bool Same(const geocopy::Origin &a, const geocopy::Origin &b) {
    return a.name == b.name && a.version == b.version && a.date == b.date && a.setup == b.setup &&
           a.flags == b.flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    geocopy::Origin origin;
    const bool read = geocopy::Read_Origin(data, size, &origin);
    if (read) {
        Require(origin.name.size() <= 255 && origin.version.size() <= 255, "a text longer than a count byte");
        Require(origin.setup == 0 || origin.setup == 1, "setup neither 0 nor 1");
        Require((origin.flags & ~(2 | 4 | 8)) == 0, "a registry flag new_zarn_db does not take");
        Require((origin.flags & 12) != 12, "machining types and type 80 both");
    }
    if (size > geocopy::kHeadBytes) {
        geocopy::Origin head;
        Require(geocopy::Read_Origin(data, geocopy::kHeadBytes, &head) == read,
                "bytes past the head changed whether the origin is read");
        Require(!read || Same(origin, head), "bytes past the head changed the origin");
    }
    return 0;
}
