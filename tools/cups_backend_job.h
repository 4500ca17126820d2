// One CUPS job through the library, exactly as `cutmon translate` runs a job
// (InitializePrintMonitor, OpenPortEx, StartDocPort, WritePort in writes of
// 65536 bytes gathered as the job streams in, EndDocPort, ClosePort), on the
// backend's own port monitor, with every copy a document of its own on the
// same port.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/posix_platform.h"
#include "tools/cups_backend_options.h"

// CUPS's exit codes for a backend.
enum BackendExit {
    kBackendOk = 0,
    kBackendFailed = 1,  // the job failed: the queue's error policy decides
    kBackendStop = 4,    // the queue is stopped
    kBackendCancel = 5,  // the job is cancelled
};

struct BackendJob {
    std::string devicePath;  // where the port writes
    WideString portName;     // decides the port kind
    WideString printer = u"cutmon";
    uint32_t jobId = 1;
    BackendSettings settings;
    std::string file;  // the job's file; empty: standard input
    int copies = 1;    // documents of the file, one after the other
};

// Runs the job and returns the exit code for CUPS, taken from what the port
// saw: Ok when every byte reached the device (or the job's own pages choice
// stopped it), Stop when the device is missing, Cancel when the device ended
// the job, Failed when the job could not be read or output. A SIGTERM
// (backendCancelRequested) stops the output as a Cancel answer does, ends
// the document and closes the port; the exit code is then Ok, the scheduler
// having cancelled the job itself. Writes CUPS's "INFO:", "PAGE:", "ERROR:"
// and "STATE:" lines to standard error.
int RunBackendJob(const BackendJob& job);
