// The CUPS backend's own port monitor: the MONITOR table under the library
// that writes to the plotter's device (or any file), and the verdict on the
// job that only this layer can give, since translated writes always report
// success to the caller.
//
// A write is taken whole before WritePort returns: the device is written
// without blocking and waited for with poll(2), so that a device that takes
// nothing is reported to CUPS ("STATE: +offline-report") and waited for
// until it takes the bytes again or the job is cancelled. A cancel (SIGTERM)
// and a device that refuses the bytes for good end the port's output: every
// later write fails at once, with ERROR_CANCELLED when the job was cancelled
// (by CUPS or by the device) and ERROR_CRC for any other failure, the two
// codes on which a USB port gives up at once.
#pragma once

#include <csignal>
#include <string>

#include "platform/platform.h"

enum class PortVerdict {
    Ok,               // every byte handed over was written
    Failed,           // the device refused the bytes: the job cannot be output
    Missing,          // the device is not there, or may not be opened
    DeviceCancelled,  // the device ended the job (its side was closed)
    Cancelled,        // the job was cancelled (SIGTERM)
};

struct BackendPort {
    int fd = -1;
    std::string path;
    bool parallelDevice = false;  // fd answers the parallel port's status query
    PortVerdict verdict = PortVerdict::Ok;
    std::string reason;     // why, when the verdict is not Ok
    bool offline = false;   // "+offline-report" is shown
    long long written = 0;  // bytes the device took, over every copy
};

extern BackendPort backendPort;

// Set by the SIGTERM handler; the port and the job's loop look at it.
extern volatile std::sig_atomic_t backendCancelRequested;

// How long the device may take nothing before it is reported offline.
constexpr int kOfflineAfterMs = 2000;

// The table: OpenPort, StartDocPort, WritePort, ReadPort, EndDocPort,
// ClosePort and GetPrinterDataFromPort (the parallel port's status and mode
// probes, answered only for a real parallel port device).
MONITOR BackendPortTable();

// Opens `path` for writing without blocking (a regular file is created or
// emptied). False with the verdict Missing and the reason when it cannot be.
bool OpenBackendPort(const std::string& path);
// Closes the device; a failed close of a device that took everything makes
// the verdict Failed.
void CloseBackendPort();
