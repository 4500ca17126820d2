#include "bench/alloc_meter.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// The linker sends the engine's calls to the __wrap_ names and makes the
// __real_ names the C library's own functions.
extern "C" {
void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);
void* __real_realloc(void* p, size_t bytes);
void __real_free(void* p);
void* __wrap_malloc(size_t bytes);
void* __wrap_calloc(size_t count, size_t bytes);
void* __wrap_realloc(void* p, size_t bytes);
void __wrap_free(void* p);
int __real_mprotect(void* p, size_t bytes, int protection);
int __real_munmap(void* p, size_t bytes);
int __wrap_mprotect(void* p, size_t bytes, int protection);
int __wrap_munmap(void* p, size_t bytes);
}

namespace {

// The usable size, not the size asked for: it is what a block really takes
// from the heap and it can be read again at free, so no header is needed.
int64_t liveBytes = 0;
int64_t peakBytes = 0;

void Take(void* p) {
    liveBytes += static_cast<int64_t>(malloc_usable_size(p));
    if (liveBytes > peakBytes) peakBytes = liveBytes;
}
void Give(void* p) {
    liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
}

// The engine opens a mapped block from its start, each time up to its new
// size, and unmaps the whole mapping at the end: what is open per block
// start is all there is to keep.
struct Opened {
    uintptr_t start = 0;
    int64_t bytes = 0;
};
constexpr int kMostOpened = 64;
Opened opened[kMostOpened];

void Open(void* p, size_t bytes) {
    const auto start = reinterpret_cast<uintptr_t>(p);
    Opened* free = nullptr;
    for (Opened& o : opened) {
        if (o.bytes > 0 && o.start == start) {
            liveBytes += static_cast<int64_t>(bytes) - o.bytes;
            o.bytes = static_cast<int64_t>(bytes);
            if (liveBytes > peakBytes) peakBytes = liveBytes;
            return;
        }
        if (o.bytes == 0 && free == nullptr) free = &o;
    }
    if (free == nullptr) return;
    *free = Opened{start, static_cast<int64_t>(bytes)};
    liveBytes += free->bytes;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
}

void Unmapped(void* p, size_t bytes) {
    const auto from = reinterpret_cast<uintptr_t>(p);
    for (Opened& o : opened) {
        if (o.bytes > 0 && o.start >= from && o.start - from < bytes) {
            liveBytes -= o.bytes;
            o = Opened{};
        }
    }
}

}  // namespace

int64_t EngineLiveBytes() {
    return liveBytes;
}
int64_t EnginePeakBytes() {
    return peakBytes;
}
void ResetEnginePeak() {
    peakBytes = liveBytes;
}

extern "C" {

void* __wrap_malloc(size_t bytes) {
    void* p = __real_malloc(bytes);
    if (p != nullptr) Take(p);
    return p;
}

void* __wrap_calloc(size_t count, size_t bytes) {
    void* p = __real_calloc(count, bytes);
    if (p != nullptr) Take(p);
    return p;
}

void* __wrap_realloc(void* p, size_t bytes) {
    const int64_t before = p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* q = __real_realloc(p, bytes);
    if (q != nullptr) {
        liveBytes -= before;
        Take(q);
    } else if (bytes == 0) {
        liveBytes -= before;  // realloc(p, 0) freed p
    }
    return q;
}

void __wrap_free(void* p) {
    if (p != nullptr) Give(p);
    __real_free(p);
}

int __wrap_mprotect(void* p, size_t bytes, int protection) {
    const int result = __real_mprotect(p, bytes, protection);
    if (result == 0 && (protection & PROT_WRITE) != 0) Open(p, bytes);
    return result;
}

int __wrap_munmap(void* p, size_t bytes) {
    const int result = __real_munmap(p, bytes);
    if (result == 0) Unmapped(p, bytes);
    return result;
}

}  // extern "C"
