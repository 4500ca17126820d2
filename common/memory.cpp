#include "common/memory.h"

#include <atomic>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
// Atomics, because the spooler allocates from several threads at once (each
// port's own thread opens and closes ports while one document is translated).
// Relaxed order: the counts order nothing else. The controls are kept in the
// DLL as well: it exports only InitializePrintMonitor, so nothing outside can
// set them, and unset they cost one load per allocation; the engine stays one
// build for the tests, the command and the DLL.
std::atomic<int64_t> allocationsBeforeFailure{-1};
std::atomic<int64_t> liveAllocations{0};
std::atomic<bool> indexAllocationsFail{false};

// The shared failure counter: true when this allocation is to fail. Each
// success below the count takes exactly one step of it, whichever thread
// asks.
bool TakeFailure() {
    int64_t left = allocationsBeforeFailure.load(std::memory_order_relaxed);
    while (left > 0) {
        if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1,
                                                           std::memory_order_relaxed)) {
            return false;
        }
    }
    return left == 0;
}

// A page of a million segments holds tens of MB in a few large arrays that
// are reached at random; in 4 KiB pages, taking them costs a fault per page
// and every random access a TLB miss. Linux backs a region with 2 MiB pages
// when asked, where the system leaves that to the program (its
// transparent_hugepage setting "madvise"); elsewhere, and for small blocks,
// nothing is asked. Advice only: a refusal changes nothing.
constexpr size_t kHugeAdviceBytes = size_t{4} << 20;

void AdviseLargeBlock(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kHugeAdviceBytes) return;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
}  // namespace

void* AllocateMemory(size_t bytes) {
    if (TakeFailure()) return nullptr;
    void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p == nullptr) return nullptr;
    liveAllocations.fetch_add(1, std::memory_order_relaxed);
    AdviseLargeBlock(p, bytes);
    return p;
}

void* AllocateIndexMemory(size_t bytes) {
    if (indexAllocationsFail.load(std::memory_order_relaxed) || TakeFailure()) return nullptr;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) return nullptr;
    liveAllocations.fetch_add(1, std::memory_order_relaxed);
    AdviseLargeBlock(p, bytes);
    return p;
}

void FreeMemory(void* p) {
    if (p == nullptr) return;
    liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

void FailAllocationsAfter(int64_t count) {
    allocationsBeforeFailure.store(count, std::memory_order_relaxed);
}
void ClearAllocationFailure() {
    allocationsBeforeFailure.store(-1, std::memory_order_relaxed);
}
void FailIndexAllocations(bool fail) {
    indexAllocationsFail.store(fail, std::memory_order_relaxed);
}
int64_t LiveAllocationCount() {
    return liveAllocations.load(std::memory_order_relaxed);
}
