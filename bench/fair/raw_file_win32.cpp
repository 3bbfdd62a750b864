// raw_file_win32.cpp -- raw_file.h on Windows.
#include <io.h>
#include <windows.h>

#include <cstdio>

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

}  // namespace bench
