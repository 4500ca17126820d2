#include "monitor/job_start_end.h"

#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "monitor/job_entries.h"
#include "monitor/port_list.h"
#include "monitor/wide_text.h"
#include "monitor/write_driver.h"
#include "platform/parallel_port.h"
#include "translate/translation_state.h"

namespace {

uint32_t SecondsToMs(uint32_t seconds) {
    uint64_t ms = uint64_t{seconds} * 1000;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

// Both probes must report hardware ECP for the port to be polled.
bool ProbeHardwareEcp(PortEntry* port) {
    auto query = port->portMonitor.pfnGetPrinterDataFromPort;
    if (query == nullptr) return false;
    uint16_t caps[1] = {0};
    DWORD returned = 0;
    if (!query(port->portHandle, kParGetDeviceCaps, nullptr, nullptr, 0,
               reinterpret_cast<LPWSTR>(caps), sizeof caps, &returned)) {
        return false;
    }
    if ((caps[0] & kParEcpHardware) == 0) return false;
    uint16_t modes[2] = {kParEcpHardware, kParEcpHardware};  // read mode, write mode
    uint16_t obtained[2] = {0, 0};
    returned = 0;
    if (!query(port->portHandle, kParNegotiate, nullptr, reinterpret_cast<LPWSTR>(modes),
               sizeof modes, reinterpret_cast<LPWSTR>(obtained), sizeof obtained, &returned)) {
        return false;
    }
    return (obtained[1] & kParEcpHardware) != 0;
}

// Reads DeviceNotSelectedTimeout (default 15) and TransmissionRetryTimeout
// (default 90) of the profile section "Windows", in seconds, into the job's
// limits in milliseconds (saturated at the largest count).
void ReadPortTimeouts(JobEntry* job) {
    job->notSelectedTimeoutMs =
        SecondsToMs(ReadProfileInt(WIDE("Windows"), WIDE("DeviceNotSelectedTimeout"), 15));
    job->retryTimeoutMs =
        SecondsToMs(ReadProfileInt(WIDE("Windows"), WIDE("TransmissionRetryTimeout"), 90));
}

void DecidePortKind(PortEntry* port, JobEntry* job) {
    job->flags &= ~(kJobEcpPolling | kJobUsbPort);
    if (WideStartsWith(port->name, "LPT")) {
        if (ProbeHardwareEcp(port)) {
            job->flags |= kJobEcpPolling;
            ReadPortTimeouts(job);
        }
    } else if (WideStartsWith(port->name, "USB")) {
        job->flags |= kJobUsbPort;
    }
}

// Under the lock: whether the document in progress is `port`'s.
bool HoldsDocument(const PortEntry* port) {
    EnterLibraryLock();
    const bool holds = state.job.documentPort == port;
    LeaveLibraryLock();
    return holds;
}

// Under the lock: no document is in progress any more, when it was `port`'s.
// The owner calls it last, after its final write of the job-level state.
void ReleaseDocument(const PortEntry* port) {
    EnterLibraryLock();
    if (state.job.documentPort == port) state.job.documentPort = nullptr;
    LeaveLibraryLock();
}

}  // namespace

BOOL WINAPI StartDocPort(HANDLE handle, LPWSTR printerArg, DWORD jobId, DWORD level,
                         LPBYTE docInfo) {
    auto* port = static_cast<PortEntry*>(handle);
    if (!IsValidPort(port) || docInfo == nullptr || printerArg == nullptr || printerArg[0] == 0) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (level != 1) {
        SetLastErrorCode(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // The busy test and the claim are one step under the lock: of two
    // threads starting at once, one gets the document and the other
    // ERROR_BUSY. From here the job-level state is this thread's alone.
    EnterLibraryLock();
    const bool busy = (port->flags & kPortBusy) != 0 || state.job.documentPort != nullptr;
    if (!busy) {
        state.job.documentPort = port;
        state.settings.japaneseMessages = state.ports.japaneseAtLastOpen;
    }
    LeaveLibraryLock();
    if (busy) {
        SetLastErrorCode(ERROR_BUSY);
        return FALSE;
    }

    ReadPrinterNames(printerArg, state.job.driverName, state.job.printerName, kNameUnits);

    JobEntry* job = CreateJobEntry(printerArg);
    if (job == nullptr) {
        ReleaseDocument(port);
        SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    job->printer = OpenJobPrinter(job->name);
    if (job->printer == nullptr) {
        uint32_t error = GetLastErrorCode();
        FreeJobEntry(job);
        ReleaseDocument(port);
        SetLastErrorCode(error);
        return FALSE;
    }

    SetPortBusy(port, true);
    BOOL result =
        port->portMonitor.pfnStartDocPort(port->portHandle, printerArg, jobId, 1, docInfo);
    if (!result) {
        uint32_t error = GetLastErrorCode();
        SetPortBusy(port, false);
        FreeJobEntry(job);
        ReleaseDocument(port);
        SetLastErrorCode(error);
        return FALSE;
    }

    DecidePortKind(port, job);
    job->jobId = jobId;
    // The rest of the document's state, by the thread that claimed it
    // (currentPort is set with the job entry, under the lock). outputState
    // is left to the first write.
    state.job.document = DocumentState{};
    EnterLibraryLock();
    job->next = port->jobs;
    port->jobs = job;
    state.job.currentPort = port;
    LeaveLibraryLock();
    return result;
}

BOOL WINAPI EndDocPort(HANDLE handle) {
    auto* port = static_cast<PortEntry*>(handle);
    if (!IsValidPort(port)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only this port's thread changes its job list, so it is read here
    // without the lock; a port with a job entry holds the document.
    JobEntry* job = port->jobs;
    if (job == nullptr) return TRUE;  // nothing to end
    const bool holdsDocument = HoldsDocument(port);

    const DocumentState& doc = state.job.document;
    if (holdsDocument && doc.translating == 1 && doc.translationUsable == 1) {
        FinishTranslatedJob();
    }

    if (port->portMonitor.pfnEndDocPort != nullptr)
        port->portMonitor.pfnEndDocPort(port->portHandle);
    EndJobEntries(port, job->jobId);
    SetPortBusy(port, false);
    ReleaseDocument(port);
    return TRUE;
}

void DropDocument(PortEntry* port) {
    EnterLibraryLock();
    if (state.job.currentPort == port) state.job.currentPort = nullptr;
    const bool holdsDocument = state.job.documentPort == port;
    LeaveLibraryLock();
    if (!holdsDocument) return;
    // The rest saved at the last page end goes too: nothing of the document
    // may stay held once its port is closed.
    DocumentState& doc = state.job.document;
    if (doc.translating == 1 && doc.translationUsable == 1) ReleaseTranslationAndRest();
    doc.translating = 0;
    doc.translationUsable = 0;
    doc.writeCount = 0;
    ReleaseDocument(port);
}

void SetPortBusy(PortEntry* port, bool busy) {
    EnterLibraryLock();
    if (busy) {
        port->flags |= kPortBusy;
    } else {
        port->flags &= ~kPortBusy;
    }
    LeaveLibraryLock();
}
