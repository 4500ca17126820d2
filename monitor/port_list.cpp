#include "monitor/port_list.h"

#include <new>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "monitor/job_entries.h"
#include "monitor/job_start_end.h"
#include "monitor/wide_text.h"

bool IsValidPort(const PortEntry* port) {
    if (port == nullptr) return false;
    // The handle is compared with the entries' addresses before anything of
    // it is read: a stale handle may point at freed memory.
    bool valid = false;
    EnterLibraryLock();
    for (const PortEntry* p = state.ports.head; p != nullptr; p = p->next) {
        if (p == port) {
            // The signature and flags are read under the same hold of the lock that found the
            // address, so RemovePortEntry cannot free the entry in between.
            valid = p->signature == kPortSignature && (p->flags & kPortOpening) == 0;
            break;
        }
    }
    LeaveLibraryLock();
    return valid;
}

namespace {

// The first entry whose name equals `name` as a whole, A-Z taken as a-z; none
// for a null or empty name. Caller holds the lock.
PortEntry* FindPort(const WideChar* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    for (PortEntry* p = state.ports.head; p != nullptr; p = p->next) {
        if (WideEqualsNoCase(p->name, name)) return p;
    }
    return nullptr;
}

// A zero-filled entry with its own copy of `name`, signed and put at the head
// of the list; none (and nothing held) when memory is short or `name` is null.
// Caller holds the lock.
PortEntry* CreatePortEntry(const WideChar* name) {
    if (name == nullptr) return nullptr;
    void* memory = AllocateMemory(sizeof(PortEntry));
    // One unit more for the terminator, which the loop below copies with the text: "LPT1:" has 5
    // units and takes 6.
    size_t units = WideLength(name) + 1;
    auto* copy = static_cast<WideChar*>(AllocateMemory(units * sizeof(WideChar)));
    // Both allocations are tested together, before the list is touched, so a failure of either
    // gives back the other and leaves no half-built entry.
    if (memory == nullptr || copy == nullptr) {
        FreeMemory(memory);
        FreeMemory(copy);
        return nullptr;
    }
    for (size_t i = 0; i < units; ++i) copy[i] = name[i];
    // The braces zero the flags, the job list and the port monitor's table. Signature and name are
    // set before the entry becomes the head, so no entry in the list lacks them.
    PortEntry* port = new (memory) PortEntry{};
    port->signature = kPortSignature;
    port->name = copy;
    port->next = state.ports.head;
    state.ports.head = port;
    return port;
}

// Unlinks `port` and frees it with its name and every job entry still listed
// (closing their printer handles, with no report to the spooler). The
// signature is cleared before the memory goes, so that the freed entry is
// never mistaken for a port. An entry not in the list is left alone. Holds the
// lock while it works; callers may hold it already (it is re-entrant).
void RemovePortEntry(PortEntry* port) {
    EnterLibraryLock();
    // `link` is the address of the pointer that leads to the entry, either the head or some
    // entry's `next`, so removing the first entry needs no special case.
    PortEntry** link = &state.ports.head;
    while (*link != nullptr && *link != port) link = &(*link)->next;
    if (*link == nullptr) {
        LeaveLibraryLock();
        return;
    }
    *link = port->next;
    port->signature = 0;
    JobEntry* job = port->jobs;
    port->jobs = nullptr;
    while (job != nullptr) {
        // The successor is read first because FreeJobEntry ends the life of `job`.
        JobEntry* next = job->next;
        FreeJobEntry(job);
        job = next;
    }
    LeaveLibraryLock();

    // Once unlinked, the entry can no longer be found by name or accepted as a handle, so its
    // memory can go after this function's hold of the lock has ended.
    FreeMemory(port->name);
    FreeMemory(port);
}

}  // namespace

BOOL WINAPI OpenPortEx(LPWSTR portName, LPWSTR printerArg, PHANDLE handle, LPMONITOR portMonitor) {
    (void)printerArg;
    // EndDocPort and GetPrinterDataFromPort are not required here, so code that uses them must
    // test for null itself, as GetPrinterDataFromPort does below.
    if (portMonitor == nullptr || portMonitor->pfnOpenPort == nullptr ||
        portMonitor->pfnStartDocPort == nullptr || portMonitor->pfnWritePort == nullptr ||
        portMonitor->pfnReadPort == nullptr || portMonitor->pfnClosePort == nullptr) {
        SetLastErrorCode(ERROR_INVALID_PRINT_MONITOR);
        return FALSE;
    }
    // Without a name there is no port to open, and without a place for the
    // handle the port could never be written or closed.
    if (portName == nullptr || handle == nullptr) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnterLibraryLock();
    // The search and the creation share one hold of the lock. Were it released between them, two
    // threads could both find the name free and open the same port twice.
    if (FindPort(portName) != nullptr) {
        SetLastErrorCode(ERROR_BUSY);
        LeaveLibraryLock();
        return FALSE;
    }
    PortEntry* port = CreatePortEntry(portName);
    // Set before the lock is released: from then on the entry blocks a second open of the name,
    // while IsValidPort refuses it until its handle and table are filled in.
    if (port != nullptr) port->flags |= kPortOpening;
    LeaveLibraryLock();

    BOOL result = FALSE;
    HANDLE opened = nullptr;
    if (port == nullptr) {
        SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
    } else if (portMonitor->pfnOpenPort(portName, &opened)) {
        // The port monitor is not called under the lock; what it gave is
        // entered under it, where other threads look entries up.
        EnterLibraryLock();
        port->portHandle = opened;
        port->portMonitor = *portMonitor;
        port->flags &= ~kPortOpening;
        LeaveLibraryLock();
        *handle = port;
        result = TRUE;
    } else {
        // Saved before the clean-up, whose own calls may change the thread's last error, and put
        // back afterwards so that the spooler sees why OpenPort failed.
        uint32_t error = GetLastErrorCode();
        EnterLibraryLock();
        RemovePortEntry(port);
        LeaveLibraryLock();
        SetLastErrorCode(error);
    }
    // The document in progress, if any, belongs to its own thread and keeps
    // its language; the next document takes this one.
    const int32_t japanese = SystemLanguageIsJapanese() ? 1 : 0;
    EnterLibraryLock();
    state.ports.japaneseAtLastOpen = japanese;
    if (state.job.documentPort == nullptr) state.settings.japaneseMessages = japanese;
    LeaveLibraryLock();
    return result;
}

BOOL WINAPI ClosePort(HANDLE handle) {
    auto* port = static_cast<PortEntry*>(handle);
    if (!IsValidPort(port)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The order matters: the port monitor needs the handle kept in the entry, and DropDocument
    // needs the entry itself, so RemovePortEntry comes last. The port monitor's result is not
    // looked at; the entry goes and TRUE is returned either way.
    SetPortBusy(port, false);
    if (port->portMonitor.pfnClosePort != nullptr) port->portMonitor.pfnClosePort(port->portHandle);
    DropDocument(port);
    EnterLibraryLock();
    RemovePortEntry(port);
    LeaveLibraryLock();
    return TRUE;
}

BOOL WINAPI ReadPort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD read) {
    auto* port = static_cast<PortEntry*>(handle);
    if (!IsValidPort(port)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Called without a null test because OpenPortEx refuses a port monitor that lacks ReadPort.
    return port->portMonitor.pfnReadPort(port->portHandle, buffer, size, read);
}

BOOL WINAPI GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName,
                                   LPWSTR inBuffer, DWORD inSize, LPWSTR outBuffer, DWORD outSize,
                                   LPDWORD returned) {
    auto* port = static_cast<PortEntry*>(handle);
    // The validity test stands first so that the table is not read through a handle that is not in
    // the list.
    if (!IsValidPort(port) || controlId == 0 ||
        port->portMonitor.pfnGetPrinterDataFromPort == nullptr) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return port->portMonitor.pfnGetPrinterDataFromPort(
        port->portHandle, controlId, valueName, inBuffer, inSize, outBuffer, outSize, returned);
}
