// helper.h -- one helper thread that a call of the library starts, hands
// jobs to, and joins before it returns: a save writes its full buffers to
// the file on it while it encodes the next ones (fileio/geostream.h). No
// thread outlives the call that started it.
//
// Jobs run one after another in the order handed; up to kHelperQueue may be
// handed and not yet finished, so that the helper finds the next job waiting
// when it ends one. The helper and its queue lie in static storage: starting
// it takes nothing from the library's heap (the system may take memory of
// its own for a thread; where it refuses, Helper_Start says so and the
// caller does the work itself). helper_posix.cpp and helper_win32.cpp
// implement it, and the build picks one. All calls come from the thread
// that started the helper.
#ifndef GEOEXPORT_RUNTIME_HELPER_H
#define GEOEXPORT_RUNTIME_HELPER_H

#include <cstdint>

using HelperJob = void (*)(void *arg);

constexpr int kHelperQueue = 8;

// Starts the helper. Returns false when the system gives no thread; nothing
// then needs stopping.
bool Helper_Start(void);

// Hands job(arg) to the helper and returns its number: 1 for the first job
// after Helper_Start, then 2, 3, ...
// REQUIRES: the helper is started and fewer than kHelperQueue jobs are
// unfinished (Helper_Wait_For).
uint64_t Helper_Post(HelperJob job, void *arg);

// Waits until the jobs up to number job have finished; what they stored is
// visible to the caller afterwards. 0 returns at once.
void Helper_Wait_For(uint64_t job);

// Waits for every job handed, ends the helper and joins it.
void Helper_Stop(void);

#endif
