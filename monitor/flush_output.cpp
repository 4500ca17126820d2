#include "monitor/flush_output.h"

#include "common/monitor_state.h"
#include "monitor/job_entries.h"
#include "monitor/output_state.h"
#include "monitor/port_call.h"
#include "monitor/port_list.h"
#include "monitor/port_wait.h"
#include "monitor/wide_text.h"

namespace {

// A USB port that took every byte but reported a time-out is given this long
// to finish before the next flush.
constexpr uint32_t kTimedOutWholeMs = 10000;

JobEntry* CurrentJob() {
    PortEntry* port = state.job.currentPort;
    return port != nullptr ? port->jobs : nullptr;
}

// One step of a flush that the port takes nothing of. Unlike the wait of an
// untranslated write, which the spooler starts again, a limit that has passed
// stays passed until the port takes bytes: a page goes on calling for flushes
// after one of them failed, and each would otherwise wait the whole limit
// again, holding the queue for as long as the page is long.
bool StallStep(JobEntry* job, uint32_t limitMs) {
    if (TimeLimitPassed(job, limitMs)) {
        SetLastErrorCode(ERROR_TIMEOUT);
        return false;
    }
    SleepMs(kPollMs);
    return true;
}

// TransmissionRetryTimeout for a port that is not USB. A polled port read it
// when its document started; any other port reads it once a flush stalls,
// the only time it is needed there.
uint32_t StallLimitMs(const JobEntry* job) {
    if ((job->flags & kJobEcpPolling) != 0) return job->retryTimeoutMs;
    uint64_t ms =
        uint64_t{ReadProfileInt(WIDE("Windows"), WIDE("TransmissionRetryTimeout"), 90)} * 1000;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

// The USB loop of the library's own bytes. It differs from that of the
// spooler's bytes (PassThroughUsb in port_writing.cpp) because nobody else
// holds these bytes: a call that succeeds having taken part is continued here,
// where the spooler would send the rest itself; a cancel ends the document's
// output (outputAborted), so that the pages still to come do not call the
// port again; a limit that has passed stays passed (StallStep); and a port
// that took everything but reported a time-out is given time to finish before
// the next flush, which would otherwise follow at once.
int32_t FlushUsb(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        if (!OutputGoesOn()) {
            RestartTimeLimit(job);
            return 1;
        }
        DWORD done = 0;
        BOOL ok = CallPortWrite(port, data, length, done);
        if (ok && done >= length) {
            RestartTimeLimit(job);
            return 1;
        }
        if (!ok) {
            DWORD error = GetLastErrorCode();
            if (PortCancelled(error)) {
                state.job.document.outputAborted = 1;
                return 0;
            }
            if (done == length) {
                if (error == ERROR_TIMEOUT) SleepMs(kTimedOutWholeMs);
                RestartTimeLimit(job);
                return 1;
            }
        }
        // A success that took only part would lose the rest of the translated
        // text: the rest is sent again. One that took nothing is a stall like
        // a failed call that took nothing.
        if (done > 0) {
            data += done;
            length -= done;
            RestartTimeLimit(job);
        } else if (!StallStep(job, job->retryTimeoutMs)) {
            return 0;
        }
    }
    return 1;
}

// Ports that are not USB: a single attempt would drop whatever the port did
// not take, corrupting the translated text silently. The rest is sent again;
// a call that takes nothing, whether it failed or not, is a stall, retried
// under TransmissionRetryTimeout counted from the last progress. Only a cancel
// or CRC error ends the flush at once: retrying a job cancelled at the port
// cannot help.
int32_t FlushRetried(PortEntry* port, JobEntry* job, const uint8_t* data, uint32_t length) {
    if (!OutputGoesOn()) return 1;
    if (length == 0) {
        DWORD done = 0;
        return CallPortWrite(port, data, 0, done) ? 1 : 0;
    }
    bool limitKnown = false;
    uint32_t limitMs = 0;
    while (length > 0) {
        DWORD done = 0;
        BOOL ok = CallPortWrite(port, data, length, done);
        if (done > 0) {
            data += done;
            length -= done;
            RestartTimeLimit(job);
            continue;
        }
        if (!ok && PortCancelled(GetLastErrorCode())) return 0;
        if (!limitKnown) {
            limitMs = StallLimitMs(job);
            limitKnown = true;
        }
        if (!StallStep(job, limitMs)) return 0;
    }
    return 1;
}

}  // namespace

int32_t FlushOutput(const uint8_t* data, int32_t length) {
    if (state.job.document.outputAborted != 0) return 0;
    PortEntry* port = state.job.currentPort;
    JobEntry* job = CurrentJob();
    if (job == nullptr || length < 0) return 0;
    uint32_t count = static_cast<uint32_t>(length);
    if ((job->flags & kJobUsbPort) != 0) return FlushUsb(port, job, data, count);
    return FlushRetried(port, job, data, count);
}

void EndFlushStall() {
    JobEntry* job = CurrentJob();
    if (job != nullptr) RestartTimeLimit(job);
}
