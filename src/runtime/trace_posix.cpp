// trace_posix.cpp -- the trace log calls of trace_platform.h on POSIX
// systems: plain descriptors, no stdio stream (whose FILE comes from the
// heap).
#include "runtime/trace_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

TraceLog Trace_Log_Open(const char *path, TraceOpenMode mode) {
    // O_NONBLOCK: an open of a FIFO for writing fails at once when nobody
    // reads it, instead of waiting for a reader.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    flags |= mode == TraceOpenMode::Append ? O_APPEND : O_TRUNC;
    int fd = -1;
    do {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoTraceLog;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
        // A FIFO that someone reads opens; it is still never written to.
        close(fd);
        return kNoTraceLog;
    }
    // Writes to a character device wait as they would through a stream.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        close(fd);
        return kNoTraceLog;
    }
    return fd;
}

bool Trace_Log_Write(TraceLog log, const char *text, size_t size) {
    const int fd = static_cast<int>(log);
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Trace_Log_Close(TraceLog log) { close(static_cast<int>(log)); }

const char *Trace_Environment(const char *name, bool *too_long) {
    // The C library's environment is the process's own.
    *too_long = false;
    return std::getenv(name);
}
