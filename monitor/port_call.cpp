#include "monitor/port_call.h"

#include "monitor/port_list.h"

BOOL CallPortWrite(PortEntry* port, const uint8_t* data, uint32_t length, DWORD& done) {
    done = 0;
    BOOL ok =
        port->portMonitor.pfnWritePort(port->portHandle, const_cast<LPBYTE>(data), length, &done);
    if (done > length) done = length;
    return ok;
}

bool PortCancelled(DWORD error) {
    return error == ERROR_CANCELLED || error == ERROR_CRC;
}
