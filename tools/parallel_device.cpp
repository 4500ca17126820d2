#include "tools/parallel_device.h"

#include <linux/lp.h>
#include <sys/ioctl.h>

#include <cstring>

#include "platform/parallel_port.h"

bool IsParallelDevice(int fd, const struct stat& st) {
    int status = 0;
    return S_ISCHR(st.st_mode) && ioctl(fd, LPGETSTATUS, &status) == 0;
}

BOOL AnswerParallelProbe(int fd, bool parallelDevice, bool statusReadable, DWORD controlId,
                         LPWSTR out, DWORD outSize, LPDWORD returned) {
    if (returned != nullptr) *returned = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    if (!parallelDevice || bytes == nullptr) {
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
        if (!statusReadable || ioctl(fd, LPGETSTATUS, &status) != 0) {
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
