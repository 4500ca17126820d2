#include "tools/job_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/monitor_state.h"
#include "monitor/controller.h"
#include "monitor/monitor_entry.h"
#include "platform/posix/platform_control.h"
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
    ResetPlatform();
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
    KeepShownMessages(false);
}

// Reads the last error code at the moment of the call, so the text has to be built before any
// cleanup call can change that code. Run does so ahead of ClosePort and OnLibraryUnload.
std::string Failure(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastErrorCode()) + ")";
}

// Where the spooler's writes come from: the whole job in memory, or a stream
// whose first write has been read already.
struct WriteSource {
    // One of the two must be set. WriteAll looks at job first and dereferences stream without a
    // check when job is null.
    const std::vector<uint8_t>* job = nullptr;
    JobStream* stream = nullptr;
};

// Hands one write to the library, passing again what the port left of it.
bool WriteOne(const MONITOR& m, HANDLE port, const JobRunOptions& o, const uint8_t* write,
              size_t size, size_t offset, JobRunResult& result) {
    // The offset parameter serves the error texts alone: a failure after 100 bytes of a write that
    // starts at 65536 is reported at byte 65636.
    size_t done = 0;
    int empty = 0;
    while (done < size) {
        DWORD written = 0;
        auto* data = const_cast<LPBYTE>(write + done);
        auto length = static_cast<DWORD>(size - done);
        if (o.onWrite != nullptr) o.onWrite(data, length);
        if (!m.pfnWritePort(port, data, length, &written)) {
            result.error = "at byte " + std::to_string(offset + done) + ": " + Failure("WritePort");
            return false;
        }
        // The count covers the whole write and is not set back when bytes are taken in between.
        if (written == 0 && ++empty >= kMaxEmptyWrites) {
            result.error = "at byte " + std::to_string(offset + done) + ": the port takes nothing";
            return false;
        }
        // A reported count above what was offered is cut to the remainder, so done ends exactly at
        // size: with 50 bytes left, a count of 80 adds 50.
        done += written < size - done ? written : size - done;
    }
    return true;
}

// Every write of the job in turn; false when one fails or the stream cannot
// be read on.
bool WriteAll(const MONITOR& m, HANDLE port, const JobRunOptions& o, WriteSource& source,
              JobRunResult& result) {
    size_t offset = 0;
    if (source.job != nullptr) {
        const std::vector<uint8_t>& job = *source.job;
        while (offset < job.size()) {
            // The last write takes what is left: 150000 bytes at 65536 go out as 65536, 65536 and
            // 18928.
            size_t size = job.size() - offset < o.writeSize ? job.size() - offset : o.writeSize;
            if (!WriteOne(m, port, o, job.data() + offset, size, offset, result)) return false;
            offset += size;
        }
        return true;
    }
    JobStream& stream = *source.stream;
    while (!stream.write.empty()) {
        if (!WriteOne(m, port, o, stream.write.data(), stream.write.size(), offset, result)) {
            return false;
        }
        // Must be added before ReadNextWrite, which clears the write whose size is counted here.
        offset += stream.write.size();
        std::string error;
        if (!ReadNextWrite(stream, o.writeSize, error)) {
            result.error = "cannot be read after byte " + std::to_string(offset) + ": " + error;
            return false;
        }
    }
    return true;
}

// The spooler's side of a job, once the port target is ready.
JobRunResult Run(WriteSource& source, const JobRunOptions& o) {
    JobRunResult result;
    // A size of 0 would leave the offset in WriteAll where it is, and the loop over a job in
    // memory would not end.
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
    // OpenPortEx gets the address of this local table, so it has to stay in scope until the port
    // is closed.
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

    // The result is held back so that a failed write still goes through EndDocPort, ClosePort and
    // the unload.
    bool ok = WriteAll(m, port, o, source, result);
    m.pfnEndDocPort(port);
    // Taken after EndDocPort, so that the end of the document is included, and before the close
    // and the unload can touch the shared state. Runs that stop earlier report 0.
    result.outputState = state.job.outputState;
    m.pfnClosePort(port);
    OnLibraryUnload();
    result.ok = ok;
    return result;
}

}  // namespace

bool OpenJobStream(const std::string& path, JobStream& stream, std::string& error) {
    // A descriptor the stream still holds is overwritten, not closed, so a stream in use goes
    // through CloseJobStream first.
    stream = JobStream{};
    stream.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stream.fd < 0) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadNextWrite(JobStream& stream, uint32_t writeSize, std::string& error) {
    std::vector<uint8_t>& write = stream.write;
    write.clear();
    // A write size far beyond the job's length must not cost that much
    // memory up front: past this much the write grows as its bytes come.
    constexpr size_t kReserveLimit = size_t(16) << 20;
    write.reserve(writeSize < kReserveLimit ? writeSize : kReserveLimit);
    while (!stream.atEnd && write.size() < writeSize) {
        size_t filled = write.size();
        // Fills the spare capacity first, then doubles. For a 64 MiB write, 16 MiB are reserved
        // and read, then room equals the 16 MiB filled, and so on up to writeSize. The request is
        // never 0 bytes here, which matters because read would answer 0 and be taken for the end
        // of the file.
        size_t room = write.capacity() > filled ? write.capacity() - filled : filled;
        size_t wanted = writeSize - filled < room ? writeSize - filled : room;
        write.resize(filled + wanted);
        ssize_t n = read(stream.fd, write.data() + filled, wanted);
        // Saved at once, before the resize can change errno.
        int readErrno = errno;
        write.resize(filled + (n > 0 ? size_t(n) : 0));
        // A file that ends exactly on a write boundary is noticed one call later: that call reads
        // 0 bytes, leaves the write empty and still returns true. An interrupted read adds nothing
        // and is tried again.
        if (n == 0) stream.atEnd = true;
        if (n < 0 && readErrno != EINTR) {
            error = std::strerror(readErrno);
            return false;
        }
    }
    return true;
}

void CloseJobStream(JobStream& stream) {
    if (stream.fd >= 0) close(stream.fd);
    // Puts fd back to -1, so a second call closes nothing.
    stream = JobStream{};
}

JobRunResult RunJobStreamToPath(JobStream& stream, const JobRunOptions& options,
                                const std::string& outPath) {
    JobRunResult result;
    // Checked ahead of the read, because a size of 0 would yield an empty write that looks like an
    // empty job, and ahead of opening the output. The stream stays open on every return; closing
    // it is the caller's part.
    if (options.writeSize == 0) {
        result.error = "the write size must be at least 1";
        return result;
    }
    std::string readError;
    if (!ReadNextWrite(stream, options.writeSize, readError)) {
        result.error = "cannot be read: " + readError;
        return result;
    }
    if (!OpenFilePortTarget(outPath, result.error)) return result;
    WriteSource source;
    source.stream = &stream;
    result = Run(source, options);
    std::string closeError;
    // Closed even when the run failed. An error here turns a successful run into a failed one, and
    // is added in brackets to an error already found.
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
    WriteSource source;
    source.job = &job;
    JobRunResult result = Run(source, options);
    // Drops the pointer to the caller's vector, which may not outlive this call.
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
            // The text is built before close, which may change errno. On failure, job keeps the
            // bytes read so far.
            error = path + ": cannot be read: " + std::strerror(errno);
            close(fd);
            return false;
        }
        job.insert(job.end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}
