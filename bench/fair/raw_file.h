// raw_file.h -- the few file-system calls the raw-write baseline needs that
// standard C++ does not have, one implementation per platform
// (raw_file_posix.cpp, raw_file_win32.cpp), chosen by the build.
#ifndef GEOEXPORT_BENCH_FAIR_RAW_FILE_H
#define GEOEXPORT_BENCH_FAIR_RAW_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// Flushes fp and pushes its data to the disk (fsync, _commit on Windows).
// Returns 0 or -1.
int Raw_Sync(std::FILE *fp);

// Renames from over to in one step, replacing a file already at to, as the
// library's save does. Returns 0 or -1.
int Raw_Replace(const char *from, const char *to);

uint32_t Raw_Process_Id();

// This program's own file, to start it again (argv0 when the system cannot
// tell).
std::string Raw_Program_Path(const char *argv0);

// Runs "PROGRAM" ARGS... (the program quoted, the arguments plain or
// quoted) through the system's command processor. Returns 0 when it ran
// and exited with status 0.
int Raw_Run(const std::string &command);

}  // namespace bench

#endif
