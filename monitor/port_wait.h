// The wait rule of port writing: a stalled port is tried again every 200 ms,
// under a time limit that counts time without progress.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct JobEntry;

constexpr uint32_t kPollMs = 200;

// Progress restarts the time limit: the port took bytes, or the write ended,
// so the next wait counts its limit from its own start (job.waitStart 0).
void RestartTimeLimit(JobEntry* job);

// True when the wait without progress that began at job.waitStart (begun now
// when 0) has lasted `limitMs`; never when the limit is 0 (no limit). Tick
// differences are unsigned, so the count may wrap.
bool TimeLimitPassed(JobEntry* job, uint32_t limitMs);

// One step of a wait with limit `limitMs`: when the limit has passed, forgets
// the wait (the spooler starts the write again, which waits afresh), sets
// `error` and returns false; else sleeps 200 ms and returns true.
bool WaitStep(JobEntry* job, uint32_t limitMs, DWORD error);
