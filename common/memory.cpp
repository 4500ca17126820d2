#include "common/memory.h"

#include <cstdlib>

namespace {
int64_t allocationsBeforeFailure = -1;
int64_t liveAllocations = 0;
bool indexAllocationsFail = false;

// The shared failure counter: true when this allocation is to fail.
bool TakeFailure() {
    if (allocationsBeforeFailure == 0) return true;
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    return false;
}
}  // namespace

void* AllocateMemory(size_t bytes) {
    if (TakeFailure()) return nullptr;
    void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p != nullptr) ++liveAllocations;
    return p;
}

void* AllocateIndexMemory(size_t bytes) {
    if (indexAllocationsFail || TakeFailure()) return nullptr;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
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
void FailIndexAllocations(bool fail) {
    indexAllocationsFail = fail;
}
int64_t LiveAllocationCount() {
    return liveAllocations;
}
