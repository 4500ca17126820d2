/*
 * Sets up the monitor in the spooler's process: loading creates the lock, InitializePrintMonitor
 * then puts three registry values into the shared state and hands out the table through which the
 * spooler calls the port functions. Those functions take the lock, so it has to exist before the
 * first port call and outlast the final one.
 */
#include "monitor/monitor_entry.h"

#include "common/monitor_state.h"
#include "monitor/job_start_end.h"
#include "monitor/port_list.h"
#include "monitor/settings.h"
#include "monitor/wide_text.h"
#include "monitor/write_driver.h"

namespace {

// The entries the library does not provide stay null.
MONITOREX MakeMonitorTable() {
    MONITOREX table{};
    table.dwMonitorSize = sizeof(MONITOR);
    table.Monitor.pfnOpenPortEx = OpenPortEx;
    table.Monitor.pfnStartDocPort = StartDocPort;
    table.Monitor.pfnWritePort = WritePort;
    table.Monitor.pfnReadPort = ReadPort;
    table.Monitor.pfnEndDocPort = EndDocPort;
    table.Monitor.pfnClosePort = ClosePort;
    table.Monitor.pfnGetPrinterDataFromPort = GetPrinterDataFromPort;
    return table;
}

MONITOREX monitorTable = MakeMonitorTable();

// The fallback serves only a value that is absent or not a DWORD. A stored 0 is found and returned
// as 0, and a stored 0xFFFFFFFF comes back as -1 through the cast.
int32_t SettingOr(const WideChar* key, const WideChar* name, int32_t fallback) {
    DwordSetting s = ReadDwordSetting(key, name);
    return s.found ? static_cast<int32_t>(s.value) : fallback;
}

}  // namespace

DwordSetting ReadDwordSetting(const WideChar* key, const WideChar* valueName) {
    DwordSetting s{false, 0};
    uint32_t value = 0;
    if (ReadDwordValue(key, valueName, value)) s = {true, value};
    return s;
}

extern "C" LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR registryRoot) {
    if (registryRoot == nullptr || registryRoot[0] == 0) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    state.settings.sortMode = SettingOr(registryRoot, WIDE("SortMode"), 1);
    state.settings.samePoint = SettingOr(registryRoot, WIDE("SamePoint"), 1);
    state.settings.sameBlock = SettingOr(registryRoot, WIDE("SameBlock"), 6);
    return &monitorTable;
}

void OnLibraryLoad(HANDLE module) {
    CreateLibraryLock();
    DisableThreadNotices(module);
    InitCommonControlsAtLoad();
}

void OnLibraryUnload() {
    DeleteLibraryLock();
}
