// The cores of the machine, for the stages of a page whose work splits into
// independent parts: each part reads what every part may read and writes only
// memory of its own, so that the result is the same however many threads run
// the parts and in whatever order they finish. A part takes no memory (the
// caller holds what the parts need), so the n-th allocation of a page is the
// same with one thread or many.
//
// Threads are started for each call and joined before it returns: a page
// makes a handful of calls, each of milliseconds, against tens of microseconds
// to start a thread, and nothing is left running between pages (the spooler
// unloads the DLL whenever it likes).
#pragma once

#include <cstdint>

using PartWork = void (*)(void* context, int32_t part);

// The most threads a call runs on.
constexpr int32_t kMostWorkers = 8;

// How many parts are worth making: the cores this process may run on (its
// affinity, so a run pinned to one core gets 1), at most kMostWorkers and at
// most the limit set; always at least 1.
int32_t WorkerCount();

// Runs work(context, p) for every p in [0, parts): part 0 on the calling
// thread, each other part on a thread of its own; returns when every part is
// done. A part whose thread cannot be started runs on the calling thread
// instead, so the work is always done, only later.
void RunParts(int32_t parts, PartWork work, void* context);

// The parts to split `items` into: WorkerCount(), but none with fewer than
// `leastPerPart` items (so a small page runs on the calling thread alone).
int32_t PartsFor(int64_t items, int64_t leastPerPart);

// Test control: n > 0 makes PartsFor give min(n, items, kMostWorkers) parts
// (at least 1),
// whatever the machine and the part sizes, so that small pages take the
// split paths and the tests can hold them to the one-part result; 0 ends it.
void ForcePartsForTests(int32_t n);

// Calls f(part) for every part, as RunParts does.
template <typename F>
void RunPartsOf(int32_t parts, F& f) {
    RunParts(
        parts, [](void* context, int32_t part) { (*static_cast<F*>(context))(part); }, &f);
}

// At most `limit` threads from now on (1: everything on the calling thread);
// 0 lifts the limit. For the tests, which run each stage both ways, and the
// command's and the benchmark's thread option.
void SetWorkerLimit(int32_t limit);

// Where [0, count) splits into `parts` nearly equal runs: part p has
// [PartBegin(count, parts, p), PartBegin(count, parts, p + 1)).
inline int64_t PartBegin(int64_t count, int32_t parts, int32_t part) {
    return parts <= 0 ? 0 : count * part / parts;
}
