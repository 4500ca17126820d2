#include "tools/file_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/parallel_port.h"

FilePortTarget filePort;

namespace {

HANDLE PortHandle() {
    return &filePort;
}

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
    return TRUE;
}
BOOL WINAPI CloseFilePort(HANDLE) {
    return TRUE;
}

BOOL WINAPI QueryFilePort(HANDLE, DWORD controlId, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize,
                          LPDWORD returned) {
    if (returned != nullptr) *returned = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    if (!filePort.parallelDevice || bytes == nullptr) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (controlId == kParGetDeviceCaps && outSize >= 2) {
        std::memcpy(bytes, &kParEcpHardware, 2);
        if (returned != nullptr) *returned = 2;
        return TRUE;
    }
    if (controlId == kParNegotiate && outSize >= 4) {
        uint16_t modes[2] = {kParEcpHardware, kParEcpHardware};
        std::memcpy(bytes, modes, 4);
        if (returned != nullptr) *returned = 4;
        return TRUE;
    }
    if (controlId == kParQueryStatus && outSize >= 1) {
        int status = 0;
        if (ioctl(filePort.fd, LPGETSTATUS, &status) != 0) {
            SetLastErrorCode(ERROR_NOT_READY);
            return FALSE;
        }
        // The device's busy line is active low; selected is active high.
        uint8_t s = 0;
        if ((status & LP_PSELECD) != 0) s |= kParSelected;
        if ((status & LP_PBUSY) == 0) s |= kParBusy;
        bytes[0] = s;
        if (returned != nullptr) *returned = 1;
        return TRUE;
    }
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return FALSE;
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
    int status = 0;
    filePort.parallelDevice = exists && S_ISCHR(st.st_mode) && ioctl(fd, LPGETSTATUS, &status) == 0;
    return true;
}

bool CloseFilePortTarget(const std::string& path, std::string& error) {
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
