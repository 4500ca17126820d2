#include "monitor/monitor_entry.h"

#include "common/monitor_state.h"
#include "monitor/job_start_end.h"
#include "monitor/port_list.h"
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

// The value `name` of the key `key` below HKEY_LOCAL_MACHINE when it is
// stored as a DWORD, else `fallback` (any other type counts as absent).
int32_t SettingOr(const WideChar* key, const WideChar* name, int32_t fallback) {
    uint32_t value = 0;
    return ReadDwordValue(key, name, value) ? static_cast<int32_t>(value) : fallback;
}

}  // namespace

extern "C" LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR registryRoot) {
    if (registryRoot == nullptr || registryRoot[0] == 0) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A value the registry does not hold keeps the record's own default.
    const Settings defaults;
    state.settings.sortMode = SettingOr(registryRoot, WIDE("SortMode"), defaults.sortMode);
    state.settings.samePoint = SettingOr(registryRoot, WIDE("SamePoint"), defaults.samePoint);
    state.settings.sameBlock = SettingOr(registryRoot, WIDE("SameBlock"), defaults.sameBlock);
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
