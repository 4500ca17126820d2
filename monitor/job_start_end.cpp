#include "monitor/job_start_end.h"

#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "monitor/job_entries.h"
#include "monitor/port_list.h"
#include "monitor/wide_text.h"
#include "monitor/write_driver.h"
#include "translate/translation_state.h"

namespace {

constexpr DWORD kGetDeviceCaps = 0x160024;  // IOCTL_PAR_GET_DEVICE_CAPS
constexpr DWORD kNegotiate = 0x160018;      // IOCTL_IEEE1284_NEGOTIATE
constexpr uint16_t kEcpHardware = 0x0100;   // ECP_HW_NOIRQ, and the ECP mode asked for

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
    if (!query(port->portHandle, kGetDeviceCaps, nullptr, nullptr, 0,
               reinterpret_cast<LPWSTR>(caps), sizeof caps, &returned)) {
        return false;
    }
    if ((caps[0] & kEcpHardware) == 0) return false;
    uint16_t modes[2] = {kEcpHardware, kEcpHardware};  // read mode, write mode
    uint16_t obtained[2] = {0, 0};
    returned = 0;
    if (!query(port->portHandle, kNegotiate, nullptr, reinterpret_cast<LPWSTR>(modes), sizeof modes,
               reinterpret_cast<LPWSTR>(obtained), sizeof obtained, &returned)) {
        return false;
    }
    return (obtained[1] & kEcpHardware) != 0;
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

void ResetJobLevelState(PortEntry* port) {
    JobState& job = state.job;
    job.currentPort = port;
    job.writeCount = 0;
    job.translating = 0;
    job.translationUsable = 0;
    job.outputAborted = 0;
    job.launchRequested = 0;
    job.irFlag = 0;
    job.headerCode = 0;
}

}  // namespace

void ReadPortTimeouts(JobEntry* job) {
    job->notSelectedTimeoutMs =
        SecondsToMs(ReadProfileInt(WIDE("Windows"), WIDE("DeviceNotSelectedTimeout"), 15));
    job->retryTimeoutMs =
        SecondsToMs(ReadProfileInt(WIDE("Windows"), WIDE("TransmissionRetryTimeout"), 90));
}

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
    if ((port->flags & kPortBusy) != 0 ||
        (state.job.documentPort != nullptr && state.job.documentPort != port)) {
        SetLastErrorCode(ERROR_BUSY);
        return FALSE;
    }

    ReadPrinterNames(printerArg, state.job.driverName, state.job.printerName, kNameUnits);

    JobEntry* job = CreateJobEntry(printerArg);
    if (job == nullptr) {
        SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    job->printer = OpenJobPrinter(job->name);
    if (job->printer == nullptr) {
        uint32_t error = GetLastErrorCode();
        FreeJobEntry(job);
        SetLastErrorCode(error);
        return FALSE;
    }

    port->flags |= kPortBusy;
    BOOL result =
        port->portMonitor.pfnStartDocPort(port->portHandle, printerArg, jobId, 1, docInfo);
    if (!result) {
        uint32_t error = GetLastErrorCode();
        port->flags &= ~kPortBusy;
        FreeJobEntry(job);
        SetLastErrorCode(error);
        return FALSE;
    }

    DecidePortKind(port, job);
    job->jobId = jobId;
    EnterLibraryLock();
    job->next = port->jobs;
    port->jobs = job;
    LeaveLibraryLock();

    ResetJobLevelState(port);
    state.job.documentPort = port;
    return result;
}

BOOL WINAPI EndDocPort(HANDLE handle) {
    auto* port = static_cast<PortEntry*>(handle);
    if (!IsValidPort(port)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JobEntry* job = port->jobs;
    if (job == nullptr) return TRUE;  // nothing to end

    if (state.job.documentPort == port && state.job.translating == 1 &&
        state.job.translationUsable == 1) {
        FinishTranslatedJob();
    }

    if (port->portMonitor.pfnEndDocPort != nullptr)
        port->portMonitor.pfnEndDocPort(port->portHandle);
    EndJobEntries(port, job->jobId);
    port->flags &= ~kPortBusy;
    if (state.job.documentPort == port) state.job.documentPort = nullptr;
    return TRUE;
}

void DropDocument(PortEntry* port) {
    if (state.job.currentPort == port) state.job.currentPort = nullptr;
    if (state.job.documentPort != port) return;
    if (state.job.translating == 1 && state.job.translationUsable == 1) ReleaseTranslation();
    state.job.documentPort = nullptr;
    state.job.translating = 0;
    state.job.translationUsable = 0;
    state.job.writeCount = 0;
}
