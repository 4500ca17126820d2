#include "tools/job_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/monitor_state.h"
#include "monitor/controller.h"
#include "monitor/monitor_entry.h"
#include "tools/file_port.h"

const char16_t kSettingsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\cutmon";

namespace {

// A write the port takes nothing of, again and again, would hold the job
// forever; the spooler would give up too.
constexpr int kMaxEmptyWrites = 1000;

std::string Utf8(const WideString& s) {
    return ToUtf8(s);
}

void PrepareStandIn(const JobRunOptions& o) {
    ResetMonitorState();
    ResetPlatformStandIn();
    if (o.sortMode) SetRegistryDword(kSettingsKey, u"SortMode", *o.sortMode);
    if (o.samePoint) SetRegistryDword(kSettingsKey, u"SamePoint", *o.samePoint);
    if (o.sameBlock) SetRegistryDword(kSettingsKey, u"SameBlock", *o.sameBlock);
    AddPrinter(o.printer, o.driver, o.printer);
    if (o.controller) {
        SetRegistryString(ControllerKey(ModelKindOf(o.driver.c_str())), u"EXENAME",
                          FromUtf8(*o.controller));
    }
    switch (o.answers) {
        case PromptAnswers::Yes:
            SetMessageFallback(MessageFallback::Always, IDOK);
            break;
        case PromptAnswers::No:
            SetMessageFallback(MessageFallback::Always, IDCANCEL);
            break;
        case PromptAnswers::Terminal:
            SetMessageFallback(MessageFallback::Terminal);
            break;
    }
    SetMessageObserver(o.onMessage);
}

std::string Failure(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastErrorCode()) + ")";
}

// The spooler's side of a job, once the port target is ready.
JobRunResult Run(const std::vector<uint8_t>& job, const JobRunOptions& o) {
    JobRunResult result;
    if (o.writeSize == 0) {
        result.error = "the write size must be at least 1";
        return result;
    }
    PrepareStandIn(o);
    OnLibraryLoad(nullptr);
    WideString root(kSettingsKey);
    LPMONITOREX monitor = InitializePrintMonitor(root.data());
    if (monitor == nullptr) {
        result.error = Failure("InitializePrintMonitor");
        OnLibraryUnload();
        return result;
    }
    const MONITOR& m = monitor->Monitor;
    MONITOR portMonitor = FilePortTable();
    WideString portName = o.port;
    WideString printer = o.printer;
    HANDLE port = nullptr;
    if (!m.pfnOpenPortEx(portName.data(), printer.data(), &port, &portMonitor)) {
        result.error = "port " + Utf8(o.port) + ": " + Failure("OpenPortEx");
        OnLibraryUnload();
        return result;
    }
    BYTE docInfo[3 * sizeof(void*)] = {};  // no document name, output file or data type
    if (!m.pfnStartDocPort(port, printer.data(), o.jobId, 1, docInfo)) {
        result.error = Failure("StartDocPort");
        m.pfnClosePort(port);
        OnLibraryUnload();
        return result;
    }

    bool ok = true;
    size_t offset = 0;
    while (ok && offset < job.size()) {
        size_t block = job.size() - offset < o.writeSize ? job.size() - offset : o.writeSize;
        size_t done = 0;
        int empty = 0;
        while (done < block) {
            DWORD written = 0;
            auto* data = const_cast<LPBYTE>(job.data() + offset + done);
            if (!m.pfnWritePort(port, data, static_cast<DWORD>(block - done), &written)) {
                result.error =
                    "at byte " + std::to_string(offset + done) + ": " + Failure("WritePort");
                ok = false;
                break;
            }
            if (written == 0 && ++empty >= kMaxEmptyWrites) {
                result.error =
                    "at byte " + std::to_string(offset + done) + ": the port takes nothing";
                ok = false;
                break;
            }
            done += written < block - done ? written : block - done;
        }
        offset += block;
    }
    m.pfnEndDocPort(port);
    result.outputState = state.job.outputState;
    m.pfnClosePort(port);
    OnLibraryUnload();
    result.messages = ShownMessages();
    result.ok = ok;
    return result;
}

}  // namespace

JobRunResult RunJobToPath(const std::vector<uint8_t>& job, const JobRunOptions& options,
                          const std::string& outPath) {
    JobRunResult result;
    if (!OpenFilePortTarget(outPath, result.error)) return result;
    result = Run(job, options);
    std::string closeError;
    if (!CloseFilePortTarget(outPath, closeError)) {
        // A write the output refused also ends the run early: say why.
        result.error = result.ok ? closeError : result.error + " (" + closeError + ")";
        result.ok = false;
    }
    return result;
}

JobRunResult RunJobToMemory(const std::vector<uint8_t>& job, const JobRunOptions& options,
                            std::vector<uint8_t>& output) {
    filePort = FilePortTarget{};
    filePort.memory = &output;
    JobRunResult result = Run(job, options);
    filePort = FilePortTarget{};
    return result;
}

bool ReadJobFile(const std::string& path, std::vector<uint8_t>& job, std::string& error) {
    job.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = path + ": cannot be read: " + std::strerror(errno);
            close(fd);
            return false;
        }
        job.insert(job.end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}
