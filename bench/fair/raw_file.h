// raw_file.h -- the few file-system calls the raw-write baseline needs that
// standard C++ does not have, one implementation per platform
// (raw_file_posix.cpp, raw_file_win32.cpp), chosen by the build.
#ifndef GEOEXPORT_BENCH_RAW_FILE_H
#define GEOEXPORT_BENCH_RAW_FILE_H

#include <cstdint>
#include <cstdio>

namespace bench {

// Flushes fp and pushes its data to the disk (fsync, _commit on Windows).
// Returns 0 or -1.
int Raw_Sync(std::FILE *fp);

// Renames from over to in one step, replacing a file already at to, as the
// library's save does. Returns 0 or -1.
int Raw_Replace(const char *from, const char *to);

uint32_t Raw_Process_Id();

}  // namespace bench

#endif
