// A fake port monitor: a MONITOR table whose entries record every call and
// can be told to fail, to take only part of a write, to report a parallel
// port's status byte, and to answer or fail the two parallel-port probes.
// Plain C++ on the platform's ABI (platform/platform.h), so that the same
// fake serves the Linux tests and the tests that load the DLL under Wine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

using FakeText = std::basic_string<WideChar>;

enum class FakeCallKind {
    OpenPort,
    StartDocPort,
    WritePort,
    ReadPort,
    EndDocPort,
    ClosePort,
    GetPrinterData,
};

struct FakeCall {
    FakeCallKind kind;
    FakeText name;        // OpenPort: the port; StartDocPort: the printer
    DWORD jobId = 0;      // StartDocPort
    DWORD level = 0;      // StartDocPort
    DWORD controlId = 0;  // GetPrinterData
    std::string bytes;    // WritePort: the bytes offered; GetPrinterData: the input
    DWORD taken = 0;      // WritePort: the count reported as taken
    BOOL result = FALSE;
    uint32_t tick = 0;      // TickCount() when called
    bool lockHeld = false;  // what FakePort::lockProbe said, when set
};

// What one WritePort call does, for `repeat` calls in a row.
struct FakeWriteStep {
    BOOL result = TRUE;
    int64_t take = -1;  // bytes taken at most; -1: all that were offered
    DWORD error = 0;    // the last-error code left when the call fails
    int32_t repeat = 1;
    // A write taken only in part fails, whatever `result` says, as a port
    // whose time limit ran out mid-write; one taken whole returns `result`.
    bool failWhenShort = false;
};

// What one status query answers, for `repeat` queries in a row.
struct FakeStatusStep {
    BOOL result = TRUE;
    uint8_t status = 0x80;  // selected, not busy
    int32_t repeat = 1;
};

struct FakePort {
    std::vector<FakeCall> calls;
    std::string taken;  // every byte a WritePort call took, in order

    BOOL openResult = TRUE;
    DWORD openError = 0;
    BOOL startDocResult = TRUE;
    DWORD startDocError = 0;

    // WritePort calls follow the steps; afterwards each does `otherWrites`.
    std::vector<FakeWriteStep> writeSteps;
    FakeWriteStep otherWrites;

    // IOCTL_PAR_GET_DEVICE_CAPS (0x160024) and IOCTL_IEEE1284_NEGOTIATE
    // (0x160018): both fail unless told otherwise.
    BOOL capsResult = FALSE;
    uint16_t capsWord = 0;
    BOOL negotiateResult = FALSE;
    uint16_t writeMode = 0;

    // IOCTL_PAR_QUERY_INFORMATION (0x160004): steps, then `otherStatus`.
    std::vector<FakeStatusStep> statusSteps;
    FakeStatusStep otherStatus;

    bool (*lockProbe)() = nullptr;
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
};

extern FakePort fakePort;

// A fresh fake: no calls, every write taken whole, probes failing.
void ResetFakePort();

// The fake's table, with every entry a port monitor has that the library
// uses: OpenPort, StartDocPort, WritePort, ReadPort, EndDocPort, ClosePort,
// GetPrinterDataFromPort (the others null).
MONITOR FakePortTable();

// The calls of one kind, in order.
std::vector<FakeCall> FakeCallsOf(FakeCallKind kind);
// The kinds of every call, in order, as short names ("OpenPort", "Write"...).
std::string FakeCallSummary();
