// raw_file_win32.cpp -- raw_file.h on Windows.
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "raw_file.h"

namespace bench {

namespace {

double Seconds(const FILETIME &t) {
    const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return 1e-7 * static_cast<double>(ticks);  // 100 ns units
}

bool Memory_Counters(PROCESS_MEMORY_COUNTERS *c) {
    return GetProcessMemoryInfo(GetCurrentProcess(), c, sizeof *c) != 0;
}

}  // namespace

int Raw_Sync(std::FILE *fp) {
    if (std::fflush(fp) != 0) return -1;
    return _commit(_fileno(fp)) == 0 ? 0 : -1;
}

// The library asks for no early writeback on Windows: neither does this.
void Raw_Start_Writeback(std::FILE *, int64_t, size_t) {}

RawUsage Raw_Usage() {
    RawUsage r;
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        r.user = Seconds(user);
        r.system = Seconds(kernel);
    }
    PROCESS_MEMORY_COUNTERS c;
    if (Memory_Counters(&c)) r.minor_faults = static_cast<int64_t>(c.PageFaultCount);
    return r;
}

int64_t Raw_Resident_Bytes() {
    PROCESS_MEMORY_COUNTERS c;
    return Memory_Counters(&c) ? static_cast<int64_t>(c.WorkingSetSize) : -1;
}

int64_t Raw_Peak_Resident_Bytes() {
    PROCESS_MEMORY_COUNTERS c;
    return Memory_Counters(&c) ? static_cast<int64_t>(c.PeakWorkingSetSize) : -1;
}

bool Raw_Reset_Peak() { return false; }

double Raw_Load_Average() { return -1; }

// The benchmark's paths are ASCII, so the narrow call does.
int Raw_Replace(const char *from, const char *to) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExA(from, to, flags) ? 0 : -1;
}

uint32_t Raw_Process_Id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

std::string Raw_Program_Path(const char *argv0) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string(argv0);
}

// cmd /c drops the first and the last quote of a line that holds more than
// two: one more pair around the whole line keeps the program's and the
// arguments' own.
int Raw_Run(const std::string &command) { return std::system(("\"" + command + "\"").c_str()) == 0 ? 0 : -1; }

}  // namespace bench
