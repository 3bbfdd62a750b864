// helper_win32.cpp -- the helper thread of helper.h on Windows threads.
#include <windows.h>

#include "runtime/helper.h"

namespace {

// Enough for the jobs it runs: a system call or two.
constexpr SIZE_T kHelperStack = SIZE_T{256} << 10;

struct Slot {
    HelperJob job;
    void *arg;
};

// Under g_lock: jobs posted and finished so far, and the unfinished ones,
// job number n in slot n % kHelperQueue.
SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_posted = CONDITION_VARIABLE_INIT;  // a job or the stop, for the helper
CONDITION_VARIABLE g_done = CONDITION_VARIABLE_INIT;    // a job finished, for the caller
HANDLE g_thread = nullptr;
Slot g_queue[kHelperQueue];
uint64_t g_posted_count = 0;
uint64_t g_done_count = 0;
bool g_stop = false;

DWORD WINAPI Helper_Main(LPVOID) {
    AcquireSRWLockExclusive(&g_lock);
    for (;;) {
        while (g_done_count == g_posted_count && !g_stop) {
            SleepConditionVariableSRW(&g_posted, &g_lock, INFINITE, 0);
        }
        if (g_done_count == g_posted_count) break;
        const Slot slot = g_queue[(g_done_count + 1) % kHelperQueue];
        ReleaseSRWLockExclusive(&g_lock);
        slot.job(slot.arg);
        AcquireSRWLockExclusive(&g_lock);
        ++g_done_count;
        WakeConditionVariable(&g_done);
    }
    ReleaseSRWLockExclusive(&g_lock);
    return 0;
}

}  // namespace

bool Helper_Start(void) {
    g_posted_count = 0;
    g_done_count = 0;
    g_stop = false;
    // The jobs call the system only, never the C runtime: CreateThread
    // serves.
    g_thread =
        CreateThread(nullptr, kHelperStack, Helper_Main, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return g_thread != nullptr;
}

uint64_t Helper_Post(HelperJob job, void *arg) {
    AcquireSRWLockExclusive(&g_lock);
    const uint64_t number = ++g_posted_count;
    g_queue[number % kHelperQueue] = Slot{job, arg};
    WakeConditionVariable(&g_posted);
    ReleaseSRWLockExclusive(&g_lock);
    return number;
}

void Helper_Wait_For(uint64_t job) {
    AcquireSRWLockExclusive(&g_lock);
    while (g_done_count < job) SleepConditionVariableSRW(&g_done, &g_lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&g_lock);
}

void Helper_Stop(void) {
    AcquireSRWLockExclusive(&g_lock);
    while (g_done_count < g_posted_count) SleepConditionVariableSRW(&g_done, &g_lock, INFINITE, 0);
    g_stop = true;
    WakeConditionVariable(&g_posted);
    ReleaseSRWLockExclusive(&g_lock);
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
}
