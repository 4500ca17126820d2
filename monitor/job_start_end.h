// The document entry points StartDocPort and EndDocPort: the job's printer and
// driver names, the port kind, the job list and the job-level state.
//
// Threads: the job-level state (state.job, the reader, the output buffer, the
// interpreter and the path store) exists once. The thread whose StartDocPort
// claims it, by setting state.job.documentPort under the lock, owns it until
// that document ends or its port is closed; every other thread is refused
// with ERROR_BUSY before it touches any of it. documentPort, currentPort and
// the ports' flags are written under the lock, as the port list is.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct PortEntry;

// StartDocPort, checked in this order: ERROR_INVALID_PARAMETER for a bad
// handle, no document information or an empty printer name;
// ERROR_INVALID_LEVEL for a level other than 1; ERROR_BUSY when a document is
// in progress on this port or on any other (the job-level state exists once).
// Then reads the printer's names into state.job (cut at 259 units; both empty
// when unreadable), makes the job entry with its own printer handle, passes
// the start on, decides the port kind and starts state.job.document afresh
// (outputState is left to the document's first write). Failure
// of the printer open or of the port monitor's start leaves no job entry,
// the port not busy and no document in progress. The document takes the
// message language of the last OpenPortEx.
BOOL WINAPI StartDocPort(HANDLE port, LPWSTR printerArg, DWORD jobId, DWORD level, LPBYTE docInfo);

// EndDocPort: ERROR_INVALID_PARAMETER for a bad handle. With no document on
// the port it succeeds and touches nothing. Otherwise a translated job reads
// its carried bytes as final data (page ends met there write their pages
// unasked), writes its last page and releases its translation state; then the
// end is passed on (skipped when the port monitor has no EndDocPort), the job
// is reported as having ejected its last page, and the port is no longer busy.
// Succeeds whatever the writing of the pages gave.
BOOL WINAPI EndDocPort(HANDLE port);

// Ends the job-level state of the document in progress on `port`, if any:
// releases its translation state and forgets it, so that the next document
// starts clean. Used when a port is closed with its document still open.
void DropDocument(PortEntry* port);

// Sets or clears `busy` on `port`, under the lock.
void SetPortBusy(PortEntry* port, bool busy);
