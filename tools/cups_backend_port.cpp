#include "tools/cups_backend_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/platform_control.h"
#include "tools/parallel_device.h"

BackendPort backendPort;
// A handler may portably do no more than set a flag of this type, so the port polls it and does
// the real work of cancelling itself.
volatile std::sig_atomic_t backendCancelRequested = 0;

namespace {

// Marks the job cancelled, once: from now on the port writes nothing, and
// every question the library asks is answered Cancel.
void NoteBackendCancel();

// Serves as both the poll timeout and the extra sleep, so a stalled write looks at the cancel flag
// again after about 400 ms at the latest.
constexpr int kRetryPauseMs = 200;

// The monotonic clock keeps a change of the system time from faking or hiding a stall. 5 s and
// 250000000 ns give 5250.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PauseMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);  // a signal ends it early, which is what a cancel wants
}

// The flag lets each stall print its lines once, however often the retry loop calls this.
void ShowOffline() {
    if (backendPort.offline) return;
    backendPort.offline = true;
    std::fputs("STATE: +offline-report\n", stderr);
    std::fputs("INFO: The plotter takes no data; waiting for it to be ready\n", stderr);
}

void ShowOnline() {
    if (!backendPort.offline) return;
    backendPort.offline = false;
    std::fputs("STATE: -offline-report\n", stderr);
    std::fputs("INFO: Sending data to the plotter\n", stderr);
}

// The output ends for good: nothing more is written, and the library's
// questions (the next page) are answered Cancel, as the user would who saw
// the job stop.
void EndOutput(PortVerdict verdict, const std::string& reason) {
    // The first verdict stands: a cancel that arrives after the device has vanished does not
    // replace Missing or its reason.
    if (backendPort.verdict != PortVerdict::Ok) return;
    backendPort.verdict = verdict;
    backendPort.reason = reason;
    ScriptMessageAnswers({});
    SetMessageFallback(MessageFallback::Always, IDCANCEL);
}

// Meant for a verdict other than Ok, which both callers check first; Ok would come out as
// ERROR_CRC.
DWORD ErrorOfVerdict() {
    return backendPort.verdict == PortVerdict::Cancelled ||
                   backendPort.verdict == PortVerdict::DeviceCancelled
               ? ERROR_CANCELLED
               : ERROR_CRC;
}

// Takes the errno value saved right after the write, since later calls may overwrite errno.
void DeviceFailed(int error) {
    std::string reason = backendPort.path + ": " + std::strerror(error);
    if (error == ENODEV || error == ENXIO || error == ENOENT) {
        EndOutput(PortVerdict::Missing, reason + " (the plotter is gone)");
    } else if (error == EPIPE || error == ECANCELED) {
        // EPIPE gets this far only when SIGPIPE is ignored, blocked or handled; by default that
        // signal ends the process first.
        EndOutput(PortVerdict::DeviceCancelled, reason + " (the plotter ended the job)");
    } else {
        EndOutput(PortVerdict::Failed, reason);
    }
}

// The device is already open by now, so this only hands out a non-null handle.
BOOL WINAPI OpenPortHere(LPWSTR, PHANDLE handle) {
    if (handle != nullptr) *handle = &backendPort;
    return TRUE;
}

BOOL WINAPI StartDocHere(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
    return TRUE;
}

BOOL WINAPI WritePortHere(HANDLE, LPBYTE data, DWORD length, LPDWORD written) {
    if (written != nullptr) *written = 0;
    // Turns a cancel flagged between two writes into a verdict before the test below, so that even
    // an empty write fails after it.
    if (backendCancelRequested != 0) NoteBackendCancel();
    if (backendPort.verdict != PortVerdict::Ok) {
        SetLastErrorCode(ErrorOfVerdict());
        return FALSE;
    }
    DWORD done = 0;
    // -1 means that no stall is being timed.
    long long stallStart = -1;
    int emptyTries = 0;
    while (done < length) {
        if (backendCancelRequested != 0) {
            NoteBackendCancel();
            break;
        }
        // The device may take only part: of 1000 bytes it takes 600, done becomes 600 and the next
        // round offers the other 400.
        ssize_t n = write(backendPort.fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            backendPort.written += n;
            stallStart = -1;
            emptyTries = 0;
            ShowOnline();
            continue;
        }
        // A write that returns 0 sets no errno, so it is treated as a full device and retried at
        // the same pace.
        int error = n < 0 ? errno : EAGAIN;
        // Back to the loop's head, where the cancel flag is tested before writing again.
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS) {
            DeviceFailed(error);
            break;
        }
        long long now = NowMs();
        if (stallStart < 0) stallStart = now;
        // With a stall begun at 10000 ms, nothing is shown at 11999 and the report goes out at
        // 12000.
        if (now - stallStart >= kOfflineAfterMs) ShowOffline();
        // A driver without poll support says "ready" at once: pace the retries.
        if (++emptyTries > 1) PauseMs(kRetryPauseMs);
        pollfd p{backendPort.fd, POLLOUT, 0};
        // The result is not needed: the next write finds out whether the device has room, is still
        // full or has failed.
        poll(&p, 1, kRetryPauseMs);
    }
    // Set on failure too, so the caller can tell how much went out before the end.
    if (written != nullptr) *written = done;
    if (backendPort.verdict != PortVerdict::Ok) {
        SetLastErrorCode(ErrorOfVerdict());
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReadPortHere(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    if (read != nullptr) *read = 0;
    return TRUE;
}

BOOL WINAPI EndDocHere(HANDLE) {
    return TRUE;
}

BOOL WINAPI ClosePortHere(HANDLE) {
    return TRUE;
}

BOOL WINAPI QueryPortHere(HANDLE, DWORD controlId, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize,
                          LPDWORD returned) {
    // After a cancel the status no longer matters: a failed query sends the
    // library on to the write, which ends at once.
    bool statusReadable = backendCancelRequested == 0 && backendPort.verdict == PortVerdict::Ok;
    DWORD got = 0;
    if (!AnswerParallelProbe(backendPort.fd, backendPort.parallelDevice, statusReadable, controlId,
                             out, outSize, &got)) {
        if (returned != nullptr) *returned = 0;
        return FALSE;
    }
    if (returned != nullptr) *returned = got;
    if (got == 1) {  // the status byte: what CUPS is told follows it
        uint8_t s = reinterpret_cast<const uint8_t*>(out)[0];
        bool selected = (s & kParSelected) != 0;
        bool busy = (s & kParBusy) != 0;
        if (!selected) ShowOffline();
        if (selected && !busy) ShowOnline();
    }
    return TRUE;
}

}  // namespace

MONITOR BackendPortTable() {
    // Zeroed first, so entries not set below stay null.
    MONITOR m{};
    m.pfnOpenPort = OpenPortHere;
    m.pfnStartDocPort = StartDocHere;
    m.pfnWritePort = WritePortHere;
    m.pfnReadPort = ReadPortHere;
    m.pfnEndDocPort = EndDocHere;
    m.pfnClosePort = ClosePortHere;
    m.pfnGetPrinterDataFromPort = QueryPortHere;
    return m;
}

bool OpenBackendPort(const std::string& path) {
    backendPort = BackendPort{};
    backendPort.path = path;
    struct stat st {};
    // A path that does not exist is a plotter that is not there: nothing is
    // created in its place.
    int fd = -1;
    if (stat(path.c_str(), &st) == 0) {
        int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (S_ISREG(st.st_mode)) flags |= O_TRUNC;
        fd = open(path.c_str(), flags);
        // A pipe with no reader yet: wait for one, as for a plotter being
        // switched on (a cancel ends the wait).
        if (fd < 0 && errno == ENXIO && S_ISFIFO(st.st_mode)) {
            std::fputs("INFO: Waiting for the device to be read\n", stderr);
            fd = open(path.c_str(), flags & ~O_NONBLOCK);
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    if (fd < 0) {
        int error = errno;
        backendPort.verdict = PortVerdict::Missing;
        backendPort.reason = path + ": " + std::strerror(error);
        if (error == EACCES || error == EPERM) {
            backendPort.reason +=
                " (the backend runs as user lp: the device must be writable by it)";
        } else if (error == ENXIO) {
            backendPort.reason += " (no device answers there)";
        }
        return false;
    }
    backendPort.fd = fd;
    backendPort.parallelDevice = IsParallelDevice(fd, st);
    return true;
}

void CloseBackendPort() {
    if (backendPort.fd < 0) return;
    if (close(backendPort.fd) != 0 && backendPort.verdict == PortVerdict::Ok) {
        backendPort.verdict = PortVerdict::Failed;
        backendPort.reason = backendPort.path + ": " + std::strerror(errno);
    }
    // Cleared even after a failed close, since Linux has released the descriptor by then; a second
    // call does nothing.
    backendPort.fd = -1;
}

namespace {

// Must not be called from the signal handler, because EndOutput builds strings. Repeated calls
// change nothing.
void NoteBackendCancel() {
    EndOutput(PortVerdict::Cancelled, "the job was cancelled");
}

}  // namespace
