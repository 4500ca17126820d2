#include "common/parallel.h"

#include <atomic>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace {

std::atomic<int32_t> workerLimit{0};
std::atomic<int32_t> forcedParts{0};

struct PartStart {
    PartWork work = nullptr;
    void* context = nullptr;
    int32_t part = 0;
};

#if defined(_WIN32)
using Thread = HANDLE;

DWORD WINAPI RunPart(LPVOID start) {
    const PartStart* s = static_cast<const PartStart*>(start);
    s->work(s->context, s->part);
    return 0;
}

bool StartThread(Thread& thread, PartStart& start) {
    thread = CreateThread(nullptr, 0, RunPart, &start, 0, nullptr);
    return thread != nullptr;
}

void JoinThread(Thread thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

int32_t CoresAllowed() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int32_t>(info.dwNumberOfProcessors);
}
#else
using Thread = pthread_t;

void* RunPart(void* start) {
    const PartStart* s = static_cast<const PartStart*>(start);
    s->work(s->context, s->part);
    return nullptr;
}

bool StartThread(Thread& thread, PartStart& start) {
    return pthread_create(&thread, nullptr, RunPart, &start) == 0;
}

void JoinThread(Thread thread) {
    pthread_join(thread, nullptr);
}

int32_t CoresAllowed() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > kMostWorkers ? kMostWorkers : static_cast<int32_t>(n);
}
#endif

}  // namespace

int32_t WorkerCount() {
    int32_t n = CoresAllowed();
    if (n > kMostWorkers) n = kMostWorkers;
    const int32_t limit = workerLimit.load(std::memory_order_relaxed);
    if (limit > 0 && n > limit) n = limit;
    return n < 1 ? 1 : n;
}

void RunParts(int32_t parts, PartWork work, void* context) {
    if (parts > kMostWorkers) parts = kMostWorkers;
    PartStart starts[kMostWorkers];
    Thread threads[kMostWorkers];
    bool started[kMostWorkers] = {};
    for (int32_t p = 1; p < parts; ++p) {
        starts[p] = PartStart{work, context, p};
        started[p] = StartThread(threads[p], starts[p]);
    }
    if (parts >= 1) work(context, 0);
    for (int32_t p = 1; p < parts; ++p) {
        if (started[p]) {
            JoinThread(threads[p]);
        } else {
            work(context, p);
        }
    }
}

void SetWorkerLimit(int32_t limit) {
    workerLimit.store(limit < 0 ? 0 : limit, std::memory_order_relaxed);
}

int32_t PartsFor(int64_t items, int64_t leastPerPart) {
    const int32_t forced = forcedParts.load(std::memory_order_relaxed);
    if (forced > 0) {
        const int64_t most = forced < kMostWorkers ? forced : kMostWorkers;
        const int64_t n = items < most ? items : most;
        return n < 1 ? 1 : static_cast<int32_t>(n);
    }
    const int64_t most = leastPerPart < 1 ? items : items / leastPerPart;
    const int32_t workers = WorkerCount();
    if (most < 1) return 1;
    return most < workers ? static_cast<int32_t>(most) : workers;
}

void ForcePartsForTests(int32_t n) {
    forcedParts.store(n < 0 ? 0 : n, std::memory_order_relaxed);
}
