// The spooler's own bytes on their way to the port: a write that is not
// translated (the job header aside) goes to the port monitor's WritePort by
// the rules of the port's kind.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct PortEntry;
struct JobEntry;

// Writes the bytes of an untranslated write. `counted` of the caller's bytes
// (the job header) were already consumed and count as written; `written`
// receives them plus what the port took, or the full length when output is
// stopped. By port kind:
//  - ecpPolling: the status byte is polled before every attempt, waiting
//    every 200 ms while the plotter is not selected (limit
//    notSelectedTimeoutMs, ERROR_NOT_READY) or busy (limit retryTimeoutMs,
//    ERROR_TIMEOUT); a call that fails having taken part is continued with
//    the rest; a call that takes nothing is retried under retryTimeoutMs.
//  - usbPort: a call that fails having taken part is continued with the
//    rest; a cancel or CRC error fails at once with that error; a call that
//    takes nothing is retried every 200 ms under retryTimeoutMs.
//  - other ports: one attempt, its result returned.
// On the first two, a call that succeeds ends the write with what it took:
// the spooler sends the rest again.
// A limit counts time without progress: it restarts whenever the port takes
// bytes. A limit of 0 means none.
BOOL WritePassThrough(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length,
                      uint32_t counted, LPDWORD written);
