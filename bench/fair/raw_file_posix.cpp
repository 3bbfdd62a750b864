// raw_file_posix.cpp -- raw_file.h on POSIX systems.
#include <unistd.h>

#include <cstdio>

#include "raw_file.h"

namespace bench {

int Raw_Sync(std::FILE *fp) {
    if (std::fflush(fp) != 0) return -1;
    return fsync(fileno(fp)) == 0 ? 0 : -1;
}

int Raw_Replace(const char *from, const char *to) { return std::rename(from, to) == 0 ? 0 : -1; }

uint32_t Raw_Process_Id() { return static_cast<uint32_t>(getpid()); }

}  // namespace bench
