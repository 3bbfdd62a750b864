// raw_file_posix.cpp -- raw_file.h on POSIX systems.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raw_file.h"

namespace bench {

namespace {

// Joins both fields: 2 s and 500000 us give 2.5.
double Seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// A "Name:   N kB" line of /proc/self/status, in bytes, or -1.
int64_t Status_Bytes(const char *name) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    int64_t bytes = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The colon test demands the whole name, so a longer field that merely starts with it is
        // passed over.
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            // atoll skips the padding and stops at " kB": "VmRSS:   2048 kB" gives 2097152.
            bytes = std::atoll(line + n + 1) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

}  // namespace

int Raw_Sync(std::FILE *fp) {
    // fsync sees only what the kernel holds, so stdio's buffer has to go down first.
    if (std::fflush(fp) != 0) return -1;
    return fsync(fileno(fp)) == 0 ? 0 : -1;
}

// Does not flush fp: bytes still in its stdio buffer are not covered. A failed hint is ignored.
void Raw_Start_Writeback(std::FILE *fp, int64_t offset, size_t length) {
#if defined(__linux__)
    (void)sync_file_range(fileno(fp), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)fp;
    (void)offset;
    (void)length;
#endif
}

RawUsage Raw_Usage() {
    rusage u;
    // If getrusage fails, the result is all zeros.
    std::memset(&u, 0, sizeof u);
    getrusage(RUSAGE_SELF, &u);
    RawUsage r;
    r.user = Seconds(u.ru_utime);
    r.system = Seconds(u.ru_stime);
    r.minor_faults = static_cast<int64_t>(u.ru_minflt);
    return r;
}

int64_t Raw_Resident_Bytes() { return Status_Bytes("VmRSS"); }

int64_t Raw_Peak_Resident_Bytes() { return Status_Bytes("VmHWM"); }

bool Raw_Reset_Peak() {
    // "5" resets the peak resident size (Linux 4.0 and later).
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The buffered "5" may reach the kernel only at fclose, so its result counts too; calling it
    // first closes f even after a failed fputs.
    return std::fclose(f) == 0 && ok;
}

double Raw_Load_Average() {
    double load[1];
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int Raw_Replace(const char *from, const char *to) { return std::rename(from, to) == 0 ? 0 : -1; }

uint32_t Raw_Process_Id() { return static_cast<uint32_t>(getpid()); }

std::string Raw_Program_Path(const char *argv0) {
    char path[PATH_MAX];
    // readlink adds no terminator; one byte stays free for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    path[n] = '\0';
    return path;
}

// A nonzero exit, a signal or a failed start all become -1.
int Raw_Run(const std::string &command) { return std::system(command.c_str()) == 0 ? 0 : -1; }

}  // namespace bench
