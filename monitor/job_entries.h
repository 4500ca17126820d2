// The records of documents in progress, kept in their port's job list.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct PortEntry;

constexpr uint32_t kJobEcpPolling = 4;  // parallel port in hardware ECP mode
constexpr uint32_t kJobUsbPort = 8;

// One document in progress, allocated zero-filled in one allocation with the
// copy of its printer name.
struct JobEntry {
    JobEntry* next;  // the next, older entry
    WideChar* name;  // the printer name given to StartDocPort, in this allocation
    HANDLE printer;  // for the report at the end of the job
    uint32_t jobId;
    uint32_t flags;
    uint32_t retryTimeoutMs;        // TransmissionRetryTimeout; 0: no limit
    uint32_t notSelectedTimeoutMs;  // DeviceNotSelectedTimeout; 0: no limit
    uint32_t waitStart;             // tick when the current wait began; 0: none
};

// A zero-filled entry holding a copy of `printer`; none when memory is short.
JobEntry* CreateJobEntry(const WideChar* printer);

// Closes the entry's printer handle when it has one and frees the entry.
void FreeJobEntry(JobEntry* job);

// Under the lock: finds the oldest entry of `port.jobs` with `jobId`, cuts the
// list in front of it, and for it and every entry behind it reports the last
// page ejected and frees it. Nothing happens when no entry has that id.
void EndJobEntries(PortEntry* port, uint32_t jobId);
