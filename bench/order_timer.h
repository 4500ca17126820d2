// Times the ordering inside EmitPage without touching emission: the link wraps
// the engine's calls of OrderChains (--wrap of its mangled name), so that the
// benchmark reads the clock right around the library's own call and emission
// is what EmitPage takes beyond it, measured on the same run.
#pragma once

#include <cstdint>

// Forgets the calls timed so far.
void ResetOrderTimer();
// Seconds spent in OrderChains since the reset, and the number of calls.
double OrderSeconds();
int32_t OrderCalls();
