// trace_platform.h -- the calls of the trace logs that differ between POSIX
// and Windows, behind one interface: trace_posix.cpp and trace_win32.cpp
// implement it, and the build picks one.
//
// None of them takes memory from any heap, so that a trace line is written
// even when the allocation it reports found the heap exhausted; and none of
// them waits for another process, so that a log name standing for a FIFO
// can never hold up the allocation being traced.
#ifndef GEOEXPORT_RUNTIME_TRACE_PLATFORM_H
#define GEOEXPORT_RUNTIME_TRACE_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "runtime/files.h"

// An open trace log: a file descriptor or a handle.
using TraceLog = intptr_t;
constexpr TraceLog kNoTraceLog = -1;

enum class TraceOpenMode {
    Append,  // every write goes to the end of the file, created when missing
    Empty,   // the file is emptied, created when missing
};

// Opens path for writing. Fails (kNoTraceLog) when it cannot be opened or
// when what it names is neither a regular file nor a character device: a
// FIFO, a socket or a pipe is never written to. The open itself never waits
// (a FIFO nobody reads would make a plain open wait for a reader forever).
TraceLog Trace_Log_Open(const char *path, TraceOpenMode mode);

// Writes the size bytes of text, in which each '\n' ends a line as the
// system's text files end them. Returns false when not all of it was
// written.
bool Trace_Log_Write(TraceLog log, const char *text, size_t size);

void Trace_Log_Close(TraceLog log);

// The value of the environment variable name as the process holds it now,
// or null when it is not set: on Windows the process's own environment
// (GetEnvironmentVariableA), which a host's SetEnvironmentVariableA
// changes, not the C runtime's copy of it taken at start-up. The text lies
// in static storage until the next call. *too_long is set when the value is
// longer than the kFilePathMax bytes any channel takes (its text is then
// not given).
const char *Trace_Environment(const char *name, bool *too_long);

#endif
