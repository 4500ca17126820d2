// One document through the library's entry points, as the spooler sends it:
// the same steps for the DLL under Wine and for the engine on Linux, so that
// both give their bytes for the same jobs in the same way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

// A UTF-16 literal of the platform's own kind.
#ifdef _WIN32
#define CUTMON_WIDE(text) L##text
#else
#define CUTMON_WIDE(text) u##text
#endif

struct DocumentRun {
    BOOL opened = FALSE;
    BOOL started = FALSE;
    std::vector<DWORD> lengths;  // the length of each WritePort call
    std::vector<DWORD> written;  // the count each call reported
    BOOL allWritesOk = TRUE;
    BOOL ended = FALSE;
    BOOL closed = FALSE;
};

// OpenPortEx on the fake port monitor, StartDocPort for `printer` (job id 42,
// level 1), WritePort in pieces of `writeSize` bytes, EndDocPort and
// ClosePort. Stops after a failed open or start (the port is still closed
// when it was opened).
DocumentRun RunDocument(const MONITOR& monitor, const WideChar* port, const WideChar* printer,
                        const std::string& job, size_t writeSize);
