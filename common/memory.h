// Every allocation of the engine goes through here, so that tests can make the
// n-th allocation fail and check that each failure path leaves a consistent
// state and leaks nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns zero-filled memory, or null when none can be had (or a test said so).
void* AllocateMemory(size_t bytes);
void FreeMemory(void* p);

// Test control: after `count` more successful allocations, every further one
// fails until ClearAllocationFailure(); -1 (the default) never fails.
void FailAllocationsAfter(int64_t count);
void ClearAllocationFailure();
// Allocations made and not yet freed, for leak checks in tests.
int64_t LiveAllocationCount();
