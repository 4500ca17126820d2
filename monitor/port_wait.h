// The pieces shared by the two ways bytes reach the port: the wait rule and
// the bounded call of the port monitor's WritePort.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct PortEntry;
struct JobEntry;

constexpr uint32_t kPollMs = 200;

// True while the job's output goes on (state.job.outputState is GoOn).
bool OutputGoesOn();

// One step of a wait with limit `limitMs` (0: no limit): when the wait
// without progress that began at job.waitStart (begun now when 0) has lasted
// the limit, forgets it, sets `error` and returns false; else sleeps 200 ms
// and returns true. Tick differences are unsigned, so the count may wrap.
bool WaitStep(JobEntry* job, uint32_t limitMs, DWORD error);

// The port monitor's WritePort on the port's handle; `done` receives what the
// port took, never more than `length` whatever the port monitor reports.
BOOL CallPortWrite(PortEntry* port, const uint8_t* data, uint32_t length, DWORD& done);
