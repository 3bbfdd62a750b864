// trace_win32.cpp -- the trace log calls of trace_platform.h on Windows:
// plain handles, no stdio stream (whose FILE comes from the heap). Paths
// are texts in the process's ANSI code page, as the C runtime's fopen
// takes them.
#include "runtime/trace_platform.h"

#include <windows.h>

namespace {

HANDLE Handle_Of(TraceLog log) { return reinterpret_cast<HANDLE>(log); }

bool Write_All(HANDLE h, const char *data, size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

TraceLog Trace_Log_Open(const char *path, TraceOpenMode mode) {
    // An append handle writes at the end of the file, whoever else writes to
    // it; a pipe with no free instance fails at once.
    const bool append = mode == TraceOpenMode::Append;
    const HANDLE h =
        CreateFileA(path, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kNoTraceLog;
    const DWORD kind = GetFileType(h);
    if (kind != FILE_TYPE_DISK && kind != FILE_TYPE_CHAR) {
        CloseHandle(h);
        return kNoTraceLog;
    }
    return reinterpret_cast<TraceLog>(h);
}

bool Trace_Log_Write(TraceLog log, const char *text, size_t size) {
    // Text files end their lines with CR LF: each '\n' is written as both,
    // through a buffer of the stack so that a short line is one write.
    const HANDLE h = Handle_Of(log);
    char buffer[512];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        if (used + 2 > sizeof buffer) {
            if (!Write_All(h, buffer, used)) return false;
            used = 0;
        }
        if (text[i] == '\n') buffer[used++] = '\r';
        buffer[used++] = text[i];
    }
    return Write_All(h, buffer, used);
}

void Trace_Log_Close(TraceLog log) { CloseHandle(Handle_Of(log)); }

const char *Trace_Environment(const char *name, bool *too_long) {
    static char value[kFilePathMax + 1];
    *too_long = false;
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0) {
        // Not set, or set to the empty text.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
        value[0] = '\0';
        return value;
    }
    if (n >= sizeof value) {
        *too_long = true;
        value[0] = '\0';
    }
    return value;
}
