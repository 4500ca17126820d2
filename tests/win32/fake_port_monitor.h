// A port monitor of the test's own, reached by the library through the
// platform's MONITOR table as the spooler's real ones are (on Linux, through
// the seam's table of the same layout). It records every
// call and every byte, answers the parallel-port probes and the status query as
// told, and can be told to take only part of each write.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct FakePortMonitor {
    // What the port answers.
    bool ecpProbes = false;        // both parallel-port probes report hardware ECP
    BYTE statusByte = 0x80;        // selected, not busy
    DWORD maxTakenPerWrite = 0;    // 0: take every write whole
    bool shortWritesFail = false;  // a write taken in part reports failure (ERROR_TIMEOUT)
    // What it saw.
    std::vector<std::string> calls;               // "OpenPort LPT1:", "WritePort 12", ...
    std::string bytes;                            // everything written, in order
    std::basic_string<WideChar> lastPrinterName;  // the printer name passed to StartDocPort
    int openPorts = 0;
};

extern FakePortMonitor fakePort;

// Resets the recording and the answers to the defaults above.
void ResetFakePort();

// The table to hand to OpenPortEx; every entry the library relies on is set.
MONITOR* FakePortTable();
