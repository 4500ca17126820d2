#include "tools/file_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/parallel_device.h"

FilePortTarget filePort;

namespace {

HANDLE PortHandle() {
    return &filePort;
}

// Writes the gathered bytes; false, with writeErrno set, when the file
// refuses them.
bool WriteGathered() {
    size_t done = 0;
    const std::vector<uint8_t>& p = filePort.pending;
    while (done < p.size()) {
        const ssize_t n = write(filePort.fd, p.data() + done, p.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (filePort.writeErrno == 0) filePort.writeErrno = n < 0 ? errno : EIO;
            filePort.pending.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    filePort.pending.clear();
    return true;
}

// Opens nothing: the target is set up beforehand in filePort, and the handle is just its address.
BOOL WINAPI OpenFilePort(LPWSTR, PHANDLE handle) {
    if (handle != nullptr) *handle = PortHandle();
    return TRUE;
}

BOOL WINAPI StartDoc(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
    return TRUE;
}

BOOL WINAPI WriteFilePort(HANDLE, LPBYTE data, DWORD length, LPDWORD written) {
    if (written != nullptr) *written = 0;
    if (length == 0) return TRUE;
    if (filePort.fd < 0) {
        if (filePort.memory != nullptr)
            filePort.memory->insert(filePort.memory->end(), data, data + length);
        if (written != nullptr) *written = length;
        return TRUE;
    }
    if (filePort.gathered) {
        // A file that refused earlier bytes takes no more, as a refused write
        // ends the job's output.
        if (filePort.writeErrno == 0) {
            filePort.pending.insert(filePort.pending.end(), data, data + length);
            if (filePort.pending.size() < kFileWriteBytes || WriteGathered()) {
                if (written != nullptr) *written = length;
                return TRUE;
            }
        }
        SetLastErrorCode(ERROR_CANCELLED);
        return FALSE;
    }
    ssize_t n = write(filePort.fd, data, length);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return TRUE;  // nothing taken; the caller retries
        if (filePort.writeErrno == 0) filePort.writeErrno = errno;
        // The target refuses the bytes for good (a full disk, a closed pipe, a
        // device gone): the job cannot go on at this port, as when it is
        // cancelled there. Any other failure would have a USB port retry
        // forever, with no one to cancel the job.
        SetLastErrorCode(ERROR_CANCELLED);
        return FALSE;
    }
    if (written != nullptr) *written = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WINAPI ReadFilePort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    if (read != nullptr) *read = 0;
    return TRUE;
}

BOOL WINAPI EndDoc(HANDLE) {
    // A failure is reported when the target is closed.
    if (filePort.gathered && filePort.writeErrno == 0) WriteGathered();
    return TRUE;
}
BOOL WINAPI CloseFilePort(HANDLE) {
    return TRUE;
}

BOOL WINAPI QueryFilePort(HANDLE, DWORD controlId, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize,
                          LPDWORD returned) {
    return AnswerParallelProbe(filePort.fd, filePort.parallelDevice, true, controlId, out, outSize,
                               returned);
}

}  // namespace

MONITOR FilePortTable() {
    MONITOR m{};
    m.pfnOpenPort = OpenFilePort;
    m.pfnStartDocPort = StartDoc;
    m.pfnWritePort = WriteFilePort;
    m.pfnReadPort = ReadFilePort;
    m.pfnEndDocPort = EndDoc;
    m.pfnClosePort = CloseFilePort;
    m.pfnGetPrinterDataFromPort = QueryFilePort;
    return m;
}

bool OpenFilePortTarget(const std::string& path, std::string& error) {
    filePort = FilePortTarget{};
    if (path == "-") {
        filePort.fd = STDOUT_FILENO;
        return true;
    }
    struct stat st {};
    bool exists = stat(path.c_str(), &st) == 0;
    int flags = O_WRONLY | O_CLOEXEC;
    if (!exists || S_ISREG(st.st_mode)) flags |= O_CREAT | O_TRUNC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        error = path + ": cannot be opened for writing: " + std::strerror(errno);
        return false;
    }
    filePort.fd = fd;
    filePort.ownsFd = true;
    filePort.parallelDevice = exists && IsParallelDevice(fd, st);
    struct stat opened {};
    filePort.gathered = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (filePort.gathered) filePort.pending.reserve(kFileWriteBytes + 1024);
    return true;
}

bool CloseFilePortTarget(const std::string& path, std::string& error) {
    if (filePort.gathered && filePort.writeErrno == 0) WriteGathered();
    filePort.gathered = false;
    int failure = filePort.writeErrno;
    if (filePort.ownsFd && close(filePort.fd) != 0 && failure == 0) failure = errno;
    filePort.fd = -1;
    filePort.ownsFd = false;
    if (failure != 0) {
        error = (path == "-" ? std::string("standard output") : path) +
                ": write failed: " + std::strerror(failure);
        return false;
    }
    return true;
}
