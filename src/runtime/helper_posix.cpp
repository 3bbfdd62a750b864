// helper_posix.cpp -- the helper thread of helper.h on POSIX threads.
#include <pthread.h>
#include <signal.h>

#include "runtime/helper.h"

namespace {

// Enough for the jobs it runs: a system call or two.
constexpr size_t kHelperStack = size_t{256} << 10;

struct Slot {
    HelperJob job;
    void *arg;
};

// Under g_lock: jobs posted and finished so far, and the unfinished ones,
// job number n in slot n % kHelperQueue.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_posted = PTHREAD_COND_INITIALIZER;  // a job or the stop, for the helper
pthread_cond_t g_done = PTHREAD_COND_INITIALIZER;    // a job finished, for the caller
pthread_t g_thread;
Slot g_queue[kHelperQueue];
uint64_t g_posted_count = 0;
uint64_t g_done_count = 0;
bool g_stop = false;

void *Helper_Main(void *) {
    pthread_mutex_lock(&g_lock);
    for (;;) {
        while (g_done_count == g_posted_count && !g_stop) pthread_cond_wait(&g_posted, &g_lock);
        if (g_done_count == g_posted_count) break;
        const Slot slot = g_queue[(g_done_count + 1) % kHelperQueue];
        pthread_mutex_unlock(&g_lock);
        slot.job(slot.arg);
        pthread_mutex_lock(&g_lock);
        ++g_done_count;
        pthread_cond_signal(&g_done);
    }
    pthread_mutex_unlock(&g_lock);
    return nullptr;
}

}  // namespace

bool Helper_Start(void) {
    g_posted_count = 0;
    g_done_count = 0;
    g_stop = false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    (void)pthread_attr_setstacksize(&attr, kHelperStack);
    // The host's signals stay with the host's threads: the helper starts
    // with all of them blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = pthread_create(&g_thread, &attr, Helper_Main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
    return started;
}

uint64_t Helper_Post(HelperJob job, void *arg) {
    pthread_mutex_lock(&g_lock);
    const uint64_t number = ++g_posted_count;
    g_queue[number % kHelperQueue] = Slot{job, arg};
    pthread_cond_signal(&g_posted);
    pthread_mutex_unlock(&g_lock);
    return number;
}

void Helper_Wait_For(uint64_t job) {
    pthread_mutex_lock(&g_lock);
    while (g_done_count < job) pthread_cond_wait(&g_done, &g_lock);
    pthread_mutex_unlock(&g_lock);
}

void Helper_Stop(void) {
    pthread_mutex_lock(&g_lock);
    while (g_done_count < g_posted_count) pthread_cond_wait(&g_done, &g_lock);
    g_stop = true;
    pthread_cond_signal(&g_posted);
    pthread_mutex_unlock(&g_lock);
    pthread_join(g_thread, nullptr);
}
