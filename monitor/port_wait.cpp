/*
 * Holds the output test, the timed wait and the clamped write call that the port writers build on.
 */
#include "monitor/port_wait.h"

#include "common/monitor_state.h"
#include "monitor/job_entries.h"
#include "monitor/port_list.h"

bool OutputGoesOn() {
    return state.job.outputState == kGoOn;
}

bool WaitStep(JobEntry* job, uint32_t limitMs, DWORD error) {
    if (limitMs != 0) {
        uint32_t now = TickCount();
        if (job->waitStart == 0) job->waitStart = now;
        // Begun at 0xFFFFFF00 and now at 0x64, the difference is 0x164, or 356 ms.
        if (now - job->waitStart >= limitMs) {
            job->waitStart = 0;
            SetLastErrorCode(error);
            return false;
        }
    }
    SleepMs(kPollMs);
    return true;
}

BOOL CallPortWrite(PortEntry* port, const uint8_t* data, uint32_t length, DWORD& done) {
    done = 0;
    BOOL ok =
        port->portMonitor.pfnWritePort(port->portHandle, const_cast<LPBYTE>(data), length, &done);
    // Callers subtract `done` from `length`, which would otherwise wrap.
    if (done > length) done = length;
    return ok;
}
