#include "tools/cups_backend_job.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/monitor_state.h"
#include "monitor/monitor_entry.h"
#include "monitor/write_driver.h"
#include "platform/posix/platform_control.h"
#include "tools/cups_backend_port.h"

namespace {

// The spooler's write size, as `cutmon translate` uses by default.
constexpr size_t kWriteSize = 65536;
const char16_t kBackendSettingsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\cutmon";
// The driver `cutmon translate` names by default; it only picks the texts of
// the controller's question, which no one sees here.
const char16_t kDriverName[] = u"Halvorne RZ41";
constexpr uint32_t kQuestionStyle = 0x11021;

// The job as it streams in: one write's bytes at a time.
struct JobInput {
    int fd = -1;
    bool ownsFd = false;
    bool atEnd = false;
    std::vector<uint8_t> write;
    std::string error;  // why a read failed
};

// Gathers the next write of up to kWriteSize bytes. False when a read failed
// (with `error`) or the job was cancelled while waiting for its bytes.
bool ReadNextWrite(JobInput& in) {
    in.write.resize(kWriteSize);
    size_t filled = 0;
    while (!in.atEnd && filled < kWriteSize) {
        ssize_t n = read(in.fd, in.write.data() + filled, kWriteSize - filled);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (n == 0) {
            in.atEnd = true;
        } else if (errno == EINTR) {
            if (backendCancelRequested != 0) break;
        } else {
            in.error = std::strerror(errno);
            in.write.resize(filled);
            return false;
        }
    }
    in.write.resize(filled);
    return backendCancelRequested == 0;
}

struct PageCount {
    bool firstOnly = false;
    int reported = 0;  // pages reported to CUPS in this document
};
PageCount pageCount;

void ReportPage(int page) {
    std::fprintf(stderr, "PAGE: %d 1\n", page);
    pageCount.reported = page;
}

// Every question the library asks passes here after its answer. A page
// prompt comes after the page before it was written; the controller's
// question comes in the first write, before any is counted.
void ObserveMessage(const ShownMessage& m) {
    if (m.style != kQuestionStyle || state.job.document.writeCount == 0) return;
    if (backendPort.verdict != PortVerdict::Ok || backendCancelRequested != 0) return;
    ReportPage(state.job.pageNumber - 1);
    if (m.answer != IDOK && pageCount.firstOnly) {
        std::fputs("INFO: cutmon-pages=first: the pages after the first are not cut\n", stderr);
    }
}

void PauseMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void PrepareStandIn(const BackendJob& job) {
    ResetMonitorState();
    ResetPlatform();
    const BackendSettings& s = job.settings;
    if (s.sortMode) SetRegistryDword(kBackendSettingsKey, u"SortMode", *s.sortMode);
    if (s.samePoint) SetRegistryDword(kBackendSettingsKey, u"SamePoint", *s.samePoint);
    if (s.sameBlock) SetRegistryDword(kBackendSettingsKey, u"SameBlock", *s.sameBlock);
    AddPrinter(job.printer, kDriverName, job.printer);
    // There is no controller application on Linux: none is ever started.
    SimulateController(true, false);
    SetMessageFallback(MessageFallback::Always, s.pages == PageChoice::First ? IDCANCEL : IDOK);
    SetMessageObserver(ObserveMessage);
    KeepShownMessages(false);
}

bool OpenInput(const BackendJob& job, JobInput& in) {
    in = JobInput{};
    if (job.file.empty()) {
        in.fd = STDIN_FILENO;
        return true;
    }
    in.fd = open(job.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        in.error = job.file + ": " + std::strerror(errno);
        return false;
    }
    in.ownsFd = true;
    return true;
}

void CloseInput(JobInput& in) {
    if (in.ownsFd) close(in.fd);
    in.fd = -1;
}

// Hands every write of the document to the library. False when the output
// ended (the port's verdict, a cancel) or the job could not be read on.
bool WriteDocument(const MONITOR& m, HANDLE port, JobInput& in, bool& readFailed) {
    while (!in.write.empty()) {
        size_t size = in.write.size();
        size_t done = 0;
        while (done < size) {
            if (backendCancelRequested != 0 || backendPort.verdict != PortVerdict::Ok) {
                return false;
            }
            DWORD written = 0;
            BOOL ok = m.pfnWritePort(port, in.write.data() + done, static_cast<DWORD>(size - done),
                                     &written);
            done += written < size - done ? written : size - done;
            if (backendCancelRequested != 0 || backendPort.verdict != PortVerdict::Ok) {
                return false;
            }
            // Left: the limits of a polled parallel port ran out (the
            // plotter stayed offline or busy), or the port took nothing. The
            // job is not given up: the rest is passed again until the device
            // takes it or the job is cancelled.
            if (!ok || written == 0) PauseMs(200);
        }
        if (!ReadNextWrite(in)) {
            readFailed = backendCancelRequested == 0;
            return false;
        }
    }
    return true;
}

int ExitOfVerdict(bool readFailed) {
    switch (backendPort.verdict) {
        case PortVerdict::Ok:
            return readFailed ? kBackendFailed : kBackendOk;
        case PortVerdict::Cancelled:
            return kBackendOk;
        case PortVerdict::Missing:
            return kBackendStop;
        case PortVerdict::DeviceCancelled:
            return kBackendCancel;
        case PortVerdict::Failed:
            break;
    }
    return kBackendFailed;
}

}  // namespace

int RunBackendJob(const BackendJob& job) {
    for (const std::string& w : job.settings.warnings) {
        std::fprintf(stderr, "WARNING: %s\n", w.c_str());
    }
    if (!OpenBackendPort(job.devicePath)) {
        std::fprintf(stderr, "ERROR: The plotter cannot be opened: %s\n",
                     backendPort.reason.c_str());
        return kBackendStop;
    }
    PrepareStandIn(job);
    pageCount = PageCount{};
    pageCount.firstOnly = job.settings.pages == PageChoice::First;
    OnLibraryLoad(nullptr);
    WideString root(kBackendSettingsKey);
    LPMONITOREX monitor = InitializePrintMonitor(root.data());
    HANDLE port = nullptr;
    MONITOR portTable = BackendPortTable();
    WideString portName = job.portName;
    WideString printer = job.printer;
    if (monitor == nullptr ||
        !monitor->Monitor.pfnOpenPortEx(portName.data(), printer.data(), &port, &portTable)) {
        std::fprintf(stderr, "ERROR: The port could not be opened (error %u)\n",
                     static_cast<unsigned>(GetLastErrorCode()));
        OnLibraryUnload();
        CloseBackendPort();
        return kBackendFailed;
    }
    const MONITOR& m = monitor->Monitor;
    bool readFailed = false;
    std::string readError;
    int copies = job.file.empty() || job.copies < 1 ? 1 : job.copies;
    for (int copy = 1; copy <= copies; ++copy) {
        JobInput in;
        if (!OpenInput(job, in) || !ReadNextWrite(in)) {
            readFailed = backendCancelRequested == 0;
            readError = in.error;
            CloseInput(in);
            break;
        }
        if (copies > 1) {
            std::fprintf(stderr, "INFO: Sending copy %d of %d to the plotter\n", copy, copies);
        } else {
            std::fputs("INFO: Sending the job to the plotter\n", stderr);
        }
        // The controller's question comes first in a document whose header
        // asks for the controller: it is answered OK even when the pages are
        // answered Cancel.
        if (pageCount.firstOnly) {
            HeaderMatch h = MatchJobHeader(in.write.data(), static_cast<uint32_t>(in.write.size()));
            bool launch = HeaderLaunchesController(h.code);
            ScriptMessageAnswers(launch ? std::vector<int32_t>{IDOK} : std::vector<int32_t>{});
        }
        pageCount.reported = 0;
        BYTE docInfo[3 * sizeof(void*)] = {};
        if (!m.pfnStartDocPort(port, printer.data(), job.jobId, 1, docInfo)) {
            std::fprintf(stderr, "ERROR: The document could not be started (error %u)\n",
                         static_cast<unsigned>(GetLastErrorCode()));
            CloseInput(in);
            readFailed = true;
            break;
        }
        bool whole = WriteDocument(m, port, in, readFailed);
        if (readFailed) readError = in.error;
        if (!whole) state.job.outputState = kOutputStopped;  // as a Cancel answer stops it
        bool translated = state.job.document.translating == 1;
        bool outputOn = state.job.outputState == kGoOn;
        int lastPage = state.job.pageNumber;
        m.pfnEndDocPort(port);
        CloseInput(in);
        if (outputOn && backendPort.verdict == PortVerdict::Ok) {
            ReportPage(translated ? lastPage : 1);
        }
        if (!whole) break;
    }
    m.pfnClosePort(port);
    OnLibraryUnload();
    CloseBackendPort();

    int exitCode = ExitOfVerdict(readFailed);
    switch (backendPort.verdict) {
        case PortVerdict::Ok:
            if (readFailed) {
                std::fprintf(stderr, "ERROR: The job could not be read: %s\n", readError.c_str());
            } else {
                std::fprintf(stderr, "INFO: Ready to cut (%lld bytes sent)\n", backendPort.written);
            }
            break;
        case PortVerdict::Cancelled:
            std::fputs("INFO: The job was cancelled; nothing more is sent\n", stderr);
            break;
        case PortVerdict::Missing:
            std::fprintf(stderr, "ERROR: The plotter is not there: %s\n",
                         backendPort.reason.c_str());
            break;
        case PortVerdict::DeviceCancelled:
            std::fprintf(stderr, "ERROR: The plotter cancelled the job: %s\n",
                         backendPort.reason.c_str());
            break;
        case PortVerdict::Failed:
            std::fprintf(stderr, "ERROR: The job could not be sent to the plotter: %s\n",
                         backendPort.reason.c_str());
            break;
    }
    return exitCode;
}
