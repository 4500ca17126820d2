// The list of open ports and the entry points that manage ports: OpenPortEx,
// ClosePort, ReadPort and GetPrinterDataFromPort. The list (state.ports) and
// every port's job list are guarded by the library's one re-entrant lock, and
// so is every write of an entry's fields once it is in the list.
//
// Threads: the spooler calls the entry points from several threads at once,
// the calls on one port from one thread at a time (each port's own). A handle
// is accepted only while it is an entry of the list, so an entry stays valid
// for the thread that uses it until that thread closes it. Calls on one port
// from two threads at once (a ClosePort racing a WritePort on the same
// handle) are outside that contract.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct JobEntry;

constexpr uint32_t kPortSignature = 0x4B56;
constexpr uint32_t kPortBusy = 1;  // a document is in progress on the port
// The port monitor's OpenPort has not returned yet: the entry holds the name
// (so that a second open of it is busy) but no handle or table of the port
// monitor, and no entry point accepts it.
constexpr uint32_t kPortOpening = 2;

// One open port. The handle the spooler holds for a port is its address.
struct PortEntry {
    uint32_t signature;
    PortEntry* next;
    WideChar* name;  // the library's own copy
    uint32_t flags;
    JobEntry* jobs;  // newest first
    HANDLE portHandle;
    MONITOR portMonitor;  // copy of the port monitor's table, taken at open
};

// True when `port` is an entry of the port list (compared by address, under
// the lock), carries the signature and has finished opening. Anything else is
// refused without being read: a null, forged or stale handle, and one whose
// memory now holds some other record. (A stale handle equal to the address of
// a port opened later is that port: the handle is the entry's address.)
bool IsValidPort(const PortEntry* port);

// The entry points. Each returns 0 after setting the thread's last-error
// code, or nonzero on success.
//
// OpenPortEx: ERROR_INVALID_PRINT_MONITOR (3007) when `portMonitor` is null or
// lacks OpenPort, StartDocPort, WritePort, ReadPort or ClosePort; ERROR_BUSY
// when a port of that name is open or opening; the port monitor's own error
// when its OpenPort fails (the entry is removed again, so a later open reaches
// it). Records whether messages are to be Japanese at every call past the
// busy test: at once when no document is in progress, else for the next
// document, so that a document's messages keep one language.
BOOL WINAPI OpenPortEx(LPWSTR portName, LPWSTR printerArg, PHANDLE handle, LPMONITOR portMonitor);

// ClosePort: ERROR_INVALID_PARAMETER for a null or unsigned handle. Closes the
// port at the port monitor and frees the entry. A document still in progress
// on the port is dropped: its job entry is freed without a report, its
// translation state is released and the job-level state is ended, so that the
// next document on any port starts clean.
BOOL WINAPI ClosePort(HANDLE port);

// ReadPort: passed on unchanged but for the handle.
BOOL WINAPI ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);

// GetPrinterDataFromPort: only control-code queries are passed on; control id
// 0 or a port monitor without the entry: ERROR_INVALID_PARAMETER.
BOOL WINAPI GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                                   DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
