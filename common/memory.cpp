#include "common/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

#include <mutex>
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
#if defined(__linux__)
// The blocks that GrowMemory keeps in address space of their own. Each
// mapping is made without access and set aside for many times the block;
// the block lies at its first 2 MiB boundary, and the part it uses is opened
// for reading and writing as it grows, in whole 2 MiB steps (so that the
// system counts as taken only what is opened, and can back it with 2 MiB
// pages). Fresh mappings read as zero, and an opened part is never handed
// out twice, so a grown block's new bytes are zero without being written.
constexpr size_t kReserveStep = size_t{2} << 20;
// Room for the block this many times its size, at least kLeastReserve: a
// doubling array moves into a new mapping every fourth growth at most.
constexpr size_t kReserveFactor = 16;
constexpr size_t kLeastReserve = size_t{64} << 20;
// An engine holds a few such arrays at a time; beyond this, blocks are copied.
constexpr int kMostReserved = 32;

struct Reservation {
    void* mapping = nullptr;  // as mmap gave it; null for a free entry
    size_t mappedBytes = 0;
    char* block = nullptr;  // the block as handed out
    size_t room = 0;        // bytes from block to the mapping's end
    size_t opened = 0;      // bytes from block open for reading and writing
};

std::mutex reservationLock;
Reservation reservations[kMostReserved];
// Entries in use, read without the lock by FreeMemory: a block that this
// thread got from GrowMemory was counted before it was handed out.
std::atomic<int> reservationCount{0};

size_t RoundUpToStep(size_t bytes) {
    return (bytes + kReserveStep - 1) & ~(kReserveStep - 1);
}

Reservation* FindReservation(const void* block) {
    for (Reservation& r : reservations) {
        if (r.mapping != nullptr && r.block == block) return &r;
    }
    return nullptr;
}

// Opens the block up to `bytes`; false when the system refuses.
bool OpenReservation(Reservation& r, size_t bytes) {
    if (bytes <= r.opened) return true;
    const size_t opened = RoundUpToStep(bytes) < r.room ? RoundUpToStep(bytes) : r.room;
    // From the block's start each time: one range per block, whatever was open.
    if (mprotect(r.block, opened, PROT_READ | PROT_WRITE) != 0) return false;
    r.opened = opened;
    return true;
}

void Unmap(Reservation& r) {
    munmap(r.mapping, r.mappedBytes);
    r = Reservation{};
    reservationCount.fetch_sub(1, std::memory_order_relaxed);
}

// A new mapping with the block opened up to `bytes`; null when none can be had.
void* Reserve(size_t bytes) {
    if (bytes > (size_t{1} << 40)) return nullptr;
    Reservation* r = nullptr;
    for (Reservation& e : reservations) {
        if (e.mapping == nullptr) {
            r = &e;
            break;
        }
    }
    if (r == nullptr) return nullptr;
    size_t room = bytes * kReserveFactor;
    if (room < kLeastReserve) room = kLeastReserve;
    room = RoundUpToStep(room);
    const size_t mapped = room + kReserveStep;
    void* m = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(m) + kReserveStep - 1) & ~(kReserveStep - 1);
    r->mapping = m;
    r->mappedBytes = mapped;
    r->block = reinterpret_cast<char*>(at);
    r->room = room;
    r->opened = 0;
#if defined(MADV_HUGEPAGE)
    // A block that grows is a large array in the making: asked for 2 MiB
    // pages before any of its pages is touched, since advice that came later
    // would leave its first pages small.
    madvise(r->block, room, MADV_HUGEPAGE);
#endif
    reservationCount.fetch_add(1, std::memory_order_relaxed);
    if (!OpenReservation(*r, bytes)) {
        Unmap(*r);
        return nullptr;
    }
    return r->block;
}
#endif

// Frees a block of either kind; the caller has counted it off.
void Release(void* p) {
#if defined(__linux__)
    if (reservationCount.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> hold(reservationLock);
        if (Reservation* r = FindReservation(p)) {
            Unmap(*r);
            return;
        }
    }
#endif
    std::free(p);
}

// A zero-filled heap block, neither failed nor counted here.
void* HeapZeroed(size_t bytes) {
    void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p != nullptr) AdviseLargeBlock(p, bytes);
    return p;
}

}  // namespace

void* AllocateMemory(size_t bytes) {
    if (TakeFailure()) return nullptr;
    void* p = HeapZeroed(bytes);
    if (p == nullptr) return nullptr;
    liveAllocations.fetch_add(1, std::memory_order_relaxed);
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

void* GrowMemory(void* p, size_t oldBytes, size_t bytes) {
    if (TakeFailure()) return nullptr;
    if (p == nullptr) oldBytes = 0;
    if (bytes < oldBytes) bytes = oldBytes;
#if defined(__linux__)
    {
        std::lock_guard<std::mutex> hold(reservationLock);
        Reservation* r = p != nullptr ? FindReservation(p) : nullptr;
        if (r != nullptr && bytes <= r->room) return OpenReservation(*r, bytes) ? p : nullptr;
        if (void* q = Reserve(bytes)) {
            if (oldBytes > 0) std::memcpy(q, p, oldBytes);
            if (r != nullptr) {
                Unmap(*r);
            } else if (p != nullptr) {
                std::free(p);
            }
            if (p == nullptr) liveAllocations.fetch_add(1, std::memory_order_relaxed);
            return q;
        }
    }
#endif
    void* q = HeapZeroed(bytes);
    if (q == nullptr) return nullptr;
    if (oldBytes > 0) std::memcpy(q, p, oldBytes);
    if (p != nullptr) {
        Release(p);
    } else {
        liveAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return q;
}

void FreeMemory(void* p) {
    if (p == nullptr) return;
    liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    Release(p);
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
