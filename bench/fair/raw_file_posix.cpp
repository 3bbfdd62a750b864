// raw_file_posix.cpp -- raw_file.h on POSIX systems.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "raw_file.h"

namespace bench {

int Raw_Sync(std::FILE *fp) {
    if (std::fflush(fp) != 0) return -1;
    return fsync(fileno(fp)) == 0 ? 0 : -1;
}

int Raw_Replace(const char *from, const char *to) { return std::rename(from, to) == 0 ? 0 : -1; }

uint32_t Raw_Process_Id() { return static_cast<uint32_t>(getpid()); }

std::string Raw_Program_Path(const char *argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    path[n] = '\0';
    return path;
}

int Raw_Run(const std::string &command) { return std::system(command.c_str()) == 0 ? 0 : -1; }

}  // namespace bench
