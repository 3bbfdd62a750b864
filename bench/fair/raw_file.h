// raw_file.h -- the few file-system calls the raw-write baseline needs that
// standard C++ does not have, one implementation per platform
// (raw_file_posix.cpp, raw_file_win32.cpp), chosen by the build.
#ifndef GEOEXPORT_BENCH_FAIR_RAW_FILE_H
#define GEOEXPORT_BENCH_FAIR_RAW_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// Flushes fp and pushes its data to the disk (fsync, _commit on Windows).
// Returns 0 or -1.
int Raw_Sync(std::FILE *fp);

// Asks the system to start writing bytes [offset, offset + length) of fp,
// written already, to the disk without waiting, as the library's save does
// after each full buffer: sync_file_range(SYNC_FILE_RANGE_WRITE) on Linux,
// nothing where the library has no such hint either (Windows).
void Raw_Start_Writeback(std::FILE *fp, int64_t offset, size_t length);

// What the process has used so far: processor time in user and system
// mode (seconds) and page faults served without reading a disk (minor;
// on Windows every fault, as the system counts them).
struct RawUsage {
    double user = 0, system = 0;
    int64_t minor_faults = 0;
};
RawUsage Raw_Usage();

// The process's resident memory now, and its peak since the start or the
// last Raw_Reset_Peak, in bytes (-1 where the system cannot tell).
int64_t Raw_Resident_Bytes();
int64_t Raw_Peak_Resident_Bytes();
// Starts the peak over from the resident memory now. Returns false where
// the system cannot (then the peak counts from the process's start).
bool Raw_Reset_Peak();

// The machine's load average over the last minute, -1 where unknown.
double Raw_Load_Average();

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
