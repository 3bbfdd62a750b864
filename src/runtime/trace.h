// trace.h -- traced allocation, the trace logs, the fatal stop and the
// progress hook.
//
// Every heap block of the database goes through these wrappers with a tag
// naming the allocating operation. Three log channels, configured once per
// process from the environment at their first use:
//   TRACE      general: failure reports of the wrappers and "FatalError"
//   TRACE_MEM  one line per Mem_Alloc / Mem_Free
//   TRACE_LIB  one line per Lib_Alloc / Lib_Realloc / Lib_Free
// A variable that is not set disables its channel. A value beginning with
// '#' (TRACE and TRACE_MEM only) names a file that is emptied once and kept
// open; any other value names a file opened in append mode for every line.
// The whole value is kept, up to a path of kFilePathMax - 1 bytes; a longer
// one is refused (its channel is off, with one message on standard error),
// never cut. Only a regular file is
// emptied at configuration (in place: a link is followed, not deleted); a
// character device is written to as it is; a name that stands for anything
// else (a directory, a FIFO, ...) is left untouched and turns its channel off,
// with one message on standard error. Logs are opened without waiting and
// each line is checked at its open: a name that has come to stand for a FIFO
// (or anything but a regular file or a character device) since loses that
// line, and the channel stays on. A tag is printed in at most 31 characters,
// cut when longer. Nothing here takes heap memory for a line or throws.
#ifndef GEOEXPORT_RUNTIME_TRACE_H
#define GEOEXPORT_RUNTIME_TRACE_H

#include <cstddef>
#include <cstdint>

// count * size zero-filled bytes, or null. Memory channel.
void *Mem_Alloc(int32_t count, int32_t size, const char *tag);
// Releases p; a null p is not released but reported on the general channel.
void Mem_Free(void *p, const char *tag);

// The same for the record tables, on the table-library channel.
void *Lib_Alloc(int32_t size, int32_t count, const char *tag);
// size * count bytes holding the old contents (null p: a fresh block; bytes
// beyond the old size are not cleared), or null with p left intact.
void *Lib_Realloc(void *p, int32_t size, int32_t count, const char *tag);
void Lib_Free(void *p, const char *tag);
// A mapping of its own of bytes zero-filled bytes (a multiple of
// kPagesAlign, runtime/pages.h) for the record tables, or null; and its
// return. Traced as Lib_Alloc and Lib_Free are, with the same lines.
void *Lib_Map(size_t bytes, const char *tag);
void Lib_Unmap(void *p, size_t bytes, const char *tag);

// Writes one line on the general channel.
void Trace_Message(const char *text);

// Closes the logs the channels keep open and turns every channel off: the
// library is being unloaded (lifecycle.h, Library_Release). Lines traced
// after it are lost; the next load of the library reads the environment
// again.
void Trace_Release(void);

// Writes "FatalError" on the general channel, prints message unchanged on
// standard output and ends the process with exit status 2.
[[noreturn]] void FatalError(const char *message);

// Called by the file writers once per record; has no observable effect.
inline void Progress_Tick(int32_t /*weight*/) {}

#endif
