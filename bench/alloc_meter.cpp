#include "bench/alloc_meter.h"

#include <malloc.h>

#include <cstddef>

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

}  // extern "C"
