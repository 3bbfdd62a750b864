// raw_file_win32.cpp -- raw_file.h on Windows.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "raw_file.h"

namespace bench {

int Raw_Sync(std::FILE *fp) {
    if (std::fflush(fp) != 0) return -1;
    return _commit(_fileno(fp)) == 0 ? 0 : -1;
}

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
