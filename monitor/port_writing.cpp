#include "monitor/port_writing.h"

#include "monitor/job_entries.h"
#include "monitor/output_state.h"
#include "monitor/port_call.h"
#include "monitor/port_list.h"
#include "monitor/port_wait.h"
#include "platform/parallel_port.h"

namespace {

// Waits, polling, until the plotter is selected and not busy, or the status
// cannot be read. False when a limit ran out.
bool PollUntilReady(PortEntry* port, JobEntry* job) {
    auto query = port->portMonitor.pfnGetPrinterDataFromPort;
    for (;;) {
        uint8_t status[1] = {0};
        DWORD returned = 0;
        if (query == nullptr || !query(port->portHandle, kParQueryStatus, nullptr, nullptr, 0,
                                       reinterpret_cast<LPWSTR>(status), 1, &returned)) {
            return true;
        }
        if ((status[0] & kParSelected) == 0) {
            if (!WaitStep(job, job->notSelectedTimeoutMs, ERROR_NOT_READY)) return false;
        } else if ((status[0] & kParBusy) != 0) {
            if (!WaitStep(job, job->retryTimeoutMs, ERROR_TIMEOUT)) return false;
        } else {
            return true;
        }
    }
}

enum class Retry { Again, AllTaken, TimedOut };

// After a call that failed having taken `done` bytes: counts and moves past
// them, or, when it took none, waits under the retry limit.
Retry AfterFailedCall(JobEntry* job, const uint8_t*& data, uint32_t& length, DWORD done,
                      LPDWORD written) {
    if (done == 0) {
        return WaitStep(job, job->retryTimeoutMs, ERROR_TIMEOUT) ? Retry::Again : Retry::TimedOut;
    }
    data += done;
    length -= done;
    *written += done;
    RestartTimeLimit(job);
    // Every byte arrived although the call failed: asking the port for zero
    // more bytes could only fail again, or time out.
    return length == 0 ? Retry::AllTaken : Retry::Again;
}

BOOL PassThroughPolled(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length,
                       uint32_t counted, LPDWORD written) {
    const uint32_t fullLength = counted + length;
    *written = counted;
    for (;;) {
        if (!PollUntilReady(port, job)) return FALSE;
        if (!OutputGoesOn()) {
            *written = fullLength;
            RestartTimeLimit(job);
            return TRUE;
        }
        DWORD done = 0;
        BOOL ok = CallPortWrite(port, data, length, done);
        if (ok) {
            *written += done;
            RestartTimeLimit(job);
            return ok;
        }
        switch (AfterFailedCall(job, data, length, done, written)) {
            case Retry::Again:
                break;
            case Retry::AllTaken:
                return TRUE;
            case Retry::TimedOut:
                return FALSE;
        }
    }
}

// The USB loop of the spooler's bytes. It differs from that of the library's
// own bytes (FlushUsb in flush_output.cpp) because the spooler still holds
// these: a call that succeeds ends the write with what it took, and the
// spooler sends the rest again; a cancel fails this write only, and the
// spooler decides what follows; a limit that has passed is forgotten
// (WaitStep), as the spooler's next attempt is a write of its own.
BOOL PassThroughUsb(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length,
                    uint32_t counted, LPDWORD written) {
    *written = counted;
    if (!OutputGoesOn()) {
        *written = counted + length;
        return TRUE;
    }
    for (;;) {
        DWORD done = 0;
        BOOL ok = CallPortWrite(port, data, length, done);
        if (ok) {
            *written += done;
            RestartTimeLimit(job);
            return ok;
        }
        DWORD error = GetLastErrorCode();
        if (PortCancelled(error)) return FALSE;
        switch (AfterFailedCall(job, data, length, done, written)) {
            case Retry::Again:
                break;
            case Retry::AllTaken:
                return TRUE;
            case Retry::TimedOut:
                return FALSE;
        }
    }
}

}  // namespace

BOOL WritePassThrough(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length,
                      uint32_t counted, LPDWORD written) {
    // Polling is tested first, so a job with both flags set is polled.
    if ((job->flags & kJobEcpPolling) != 0) {
        return PassThroughPolled(port, job, data, length, counted, written);
    }
    if ((job->flags & kJobUsbPort) != 0) {
        return PassThroughUsb(port, job, data, length, counted, written);
    }
    if (!OutputGoesOn()) {
        *written = counted + length;
        return TRUE;
    }
    // A failure or short count goes straight back to the caller, with no wait and no use of
    // job->waitStart.
    DWORD done = 0;
    BOOL ok = CallPortWrite(port, data, length, done);
    *written = counted + done;
    return ok;
}
