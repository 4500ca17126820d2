/*
 * Plays a port monitor in memory: the functions in the table take their answers from one shared
 * fakePort and record there what they were called with. A test resets it first, as that restores
 * the default answers, then sets its own, passes the table on and reads the record. Handles are
 * not checked, so calls on different ports land in the same record.
 */
#include "tests/win32/fake_port_monitor.h"

#include <cstdio>
#include <cstring>

FakePortMonitor fakePort;

namespace {

// The handle the fake hands out: the address of this marker.
int portMarker = 0;

std::string Narrow(const WideChar* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text & 0x7F);
    return out;
}

BOOL WINAPI FakeOpenPort(LPWSTR name, PHANDLE handle) {
    fakePort.calls.push_back("OpenPort " + Narrow(name));
    ++fakePort.openPorts;
    *handle = &portMarker;
    return TRUE;
}

BOOL WINAPI FakeStartDocPort(HANDLE, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE) {
    fakePort.calls.push_back("StartDocPort " + std::to_string(jobId) + " " + std::to_string(level));
    // Cleared first so that a null printer leaves the name empty, not the previous document's.
    fakePort.lastPrinterName.clear();
    if (printer != nullptr) fakePort.lastPrinterName = printer;
    return TRUE;
}

BOOL WINAPI FakeWritePort(HANDLE, LPBYTE data, DWORD length, LPDWORD written) {
    // With a limit of 5 and a length of 20, the log says "WritePort 20" while 5 bytes are kept and
    // reported; the count is set even when the call then fails.
    DWORD take = length;
    if (fakePort.maxTakenPerWrite != 0 && take > fakePort.maxTakenPerWrite) {
        take = fakePort.maxTakenPerWrite;
    }
    fakePort.calls.push_back("WritePort " + std::to_string(length));
    fakePort.bytes.append(reinterpret_cast<const char*>(data), take);
    *written = take;
    if (take < length && fakePort.shortWritesFail) {
#ifdef _WIN32
        SetLastError(ERROR_TIMEOUT);
#else
        SetLastErrorCode(ERROR_TIMEOUT);
#endif
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FakeReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    fakePort.calls.push_back("ReadPort");
    *read = 0;
    return TRUE;
}

BOOL WINAPI FakeEndDocPort(HANDLE) {
    fakePort.calls.push_back("EndDocPort");
    return TRUE;
}

BOOL WINAPI FakeClosePort(HANDLE) {
    fakePort.calls.push_back("ClosePort");
    --fakePort.openPorts;
    return TRUE;
}

BOOL WINAPI FakeGetPrinterDataFromPort(HANDLE, DWORD controlId, LPWSTR, LPWSTR in, DWORD inSize,
                                       LPWSTR out, DWORD outSize, LPDWORD returned) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%lX", static_cast<unsigned long>(controlId));
    // Logged before the switch, so refused queries show up too; a refusal sets neither the
    // returned size nor an error code.
    fakePort.calls.push_back(std::string("GetPrinterDataFromPort ") + code);
    auto* outBytes = reinterpret_cast<BYTE*>(out);
    switch (controlId) {
        case 0x160004:  // status query: one byte
            if (outSize < 1) return FALSE;
            outBytes[0] = fakePort.statusByte;
            *returned = 1;
            return TRUE;
        case 0x160024: {  // device capabilities: one 16-bit word
            if (!fakePort.ecpProbes || outSize < 2) return FALSE;
            WORD caps = 0x0100;
            std::memcpy(outBytes, &caps, 2);
            *returned = 2;
            return TRUE;
        }
        case 0x160018: {  // negotiation: read mode and write mode asked, obtained
            if (!fakePort.ecpProbes || inSize < 4 || in == nullptr || outSize < 4) return FALSE;
            WORD modes[2] = {0x0100, 0x0100};
            std::memcpy(outBytes, modes, 4);
            *returned = 4;
            return TRUE;
        }
        default:
            return FALSE;
    }
}

MONITOR table = {};

}  // namespace

void ResetFakePort() {
    // Also zeroes openPorts, so a port still open here would take the count below zero when it
    // closes.
    fakePort = FakePortMonitor();
}

MONITOR* FakePortTable() {
    // Wiped on each call, so entries not set below are null; all callers share this one table.
    table = MONITOR{};
    table.pfnOpenPort = FakeOpenPort;
    table.pfnStartDocPort = FakeStartDocPort;
    table.pfnWritePort = FakeWritePort;
    table.pfnReadPort = FakeReadPort;
    table.pfnEndDocPort = FakeEndDocPort;
    table.pfnClosePort = FakeClosePort;
    table.pfnGetPrinterDataFromPort = FakeGetPrinterDataFromPort;
    return &table;
}
