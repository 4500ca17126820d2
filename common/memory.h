// Every allocation of the engine goes through here, so that tests can make the
// n-th allocation fail and check that each failure path leaves a consistent
// state and leaks nothing.
//
// Safe from any thread: the counts are kept atomically. With several threads
// allocating, the n-th allocation is the n-th in the order they reach the
// count, and the live count is exact once they are done.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns zero-filled memory, or null when none can be had (or a test said so).
void* AllocateMemory(size_t bytes);
void FreeMemory(void* p);

// Grows a block of AllocateMemory (or of an earlier GrowMemory) from
// `oldBytes` to `bytes`, keeping those and zero-filling the rest; the block
// then belongs to the caller as before, to be freed with FreeMemory. Counted
// and failed as one allocation: on failure returns null, and p stays held and
// unchanged. For arrays that double: on Linux the first growth moves the
// block into address space set aside for many times its size, and later
// growths take more of that space where the block lies, so that the array
// is neither copied nor faulted in again at each doubling; elsewhere, and
// when no space can be set aside, the block is copied into a new one.
void* GrowMemory(void* p, size_t oldBytes, size_t bytes);

// Memory for a search index (chain ends, boxes, entry points). An index is an
// accelerator only: a stage whose index cannot get its memory runs its literal
// scan instead, with the same result. Counted and failed like AllocateMemory,
// and also failed while FailIndexAllocations(true) is in force. Freed with
// FreeMemory. Returns uninitialised memory: an index fills what it uses.
void* AllocateIndexMemory(size_t bytes);

// Test control: after `count` more successful allocations, every further one
// fails until ClearAllocationFailure(); -1 (the default) never fails.
void FailAllocationsAfter(int64_t count);
void ClearAllocationFailure();
// Test control: while on, every index allocation fails (and nothing else), so
// that a page runs on the literal scans alone.
void FailIndexAllocations(bool fail);
// Allocations made and not yet freed, for leak checks in tests.
int64_t LiveAllocationCount();
