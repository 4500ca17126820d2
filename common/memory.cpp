#include "common/memory.h"

#include <cstdlib>

namespace {
int64_t allocationsBeforeFailure = -1;
int64_t liveAllocations = 0;
}  // namespace

void* AllocateMemory(size_t bytes) {
    if (allocationsBeforeFailure == 0) return nullptr;
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p != nullptr) ++liveAllocations;
    return p;
}

void FreeMemory(void* p) {
    if (p == nullptr) return;
    --liveAllocations;
    std::free(p);
}

void FailAllocationsAfter(int64_t count) {
    allocationsBeforeFailure = count;
}
void ClearAllocationFailure() {
    allocationsBeforeFailure = -1;
}
int64_t LiveAllocationCount() {
    return liveAllocations;
}
