#include "common/monitor_state.h"
#include "monitor/job_entries.h"
#include "monitor/port_list.h"
#include "monitor/port_output.h"
#include "monitor/port_wait.h"

namespace {

// A USB port that took every byte but reported a time-out is given this long
// to finish before the next flush.
constexpr uint32_t kTimedOutWholeMs = 10000;

int32_t FlushUsb(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        if (!OutputGoesOn()) {
            job->waitStart = 0;
            return 1;
        }
        DWORD done = 0;
        if (CallPortWrite(port, data, length, done)) {
            job->waitStart = 0;
            // A success that took only part would lose the rest of the
            // translated text: send the rest. One that took nothing of a
            // nonempty buffer lost it all, and says so.
            if (done >= length) return 1;
            if (done == 0) return 0;
            data += done;
            length -= done;
            continue;
        }
        DWORD error = GetLastErrorCode();
        if (error == ERROR_CANCELLED || error == ERROR_CRC) {
            state.job.outputAborted = 1;
            return 0;
        }
        if (done == length) {
            if (error == ERROR_TIMEOUT) SleepMs(kTimedOutWholeMs);
            job->waitStart = 0;
            return 1;
        }
        if (done > 0) {
            data += done;
            length -= done;
            job->waitStart = 0;
        } else if (!WaitStep(job, job->retryTimeoutMs, ERROR_TIMEOUT)) {
            return 0;
        }
    }
    return 1;
}

// Non-USB ports: a single attempt would drop whatever the port did not take,
// corrupting the translated text silently. The rest is sent again while each
// call makes progress; only a flush that delivered every byte succeeds.
int32_t FlushContinued(PortEntry* port, const uint8_t* data, uint32_t length) {
    if (!OutputGoesOn()) return 1;
    if (length == 0) {
        DWORD done = 0;
        return CallPortWrite(port, data, 0, done) ? 1 : 0;
    }
    while (length > 0) {
        DWORD done = 0;
        CallPortWrite(port, data, length, done);
        if (done == 0) return 0;
        data += done;
        length -= done;
    }
    return 1;
}

}  // namespace

int32_t FlushOutput(const uint8_t* data, int32_t length) {
    if (state.job.outputAborted != 0) return 0;
    PortEntry* port = state.job.currentPort;
    JobEntry* job = port != nullptr ? port->jobs : nullptr;
    if (job == nullptr || length < 0) return 0;
    uint32_t count = static_cast<uint32_t>(length);
    if ((job->flags & kJobUsbPort) != 0) return FlushUsb(port, job, data, count);
    return FlushContinued(port, data, count);
}
