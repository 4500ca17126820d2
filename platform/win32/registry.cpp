// Registry and profile reads: the settings, the port time limits and the
// controller's path.
#include <windows.h>

#include "platform/platform.h"

bool ReadDwordValue(const WideChar* keyPath, const WideChar* valueName, uint32_t& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    bool found = false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
        DWORD data = 0;
        size = sizeof data;
        if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD) {
            value = data;
            found = true;
        }
    }
    RegCloseKey(key);
    return found;
}

uint32_t ReadProfileInt(const WideChar* section, const WideChar* key, uint32_t defaultValue) {
    return GetProfileIntW(section, key, static_cast<INT>(defaultValue));
}

namespace {

// Reads `valueName` of any type into `text` of `units` units. The registry
// does not promise a terminator: the value is taken only when its text, cut at
// its first terminator, leaves room for one inside the buffer.
bool ReadTextValue(HKEY key, const WideChar* valueName, WideChar* text, int32_t units,
                   DWORD& type) {
    DWORD size = static_cast<DWORD>(units) * sizeof(WideChar);
    ZeroMemory(text, size);
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS) {
        text[0] = 0;
        return false;
    }
    int32_t stored = static_cast<int32_t>(size / sizeof(WideChar));
    int32_t length = 0;
    while (length < stored && text[length] != 0) ++length;
    if (length >= units) {
        text[0] = 0;
        return false;
    }
    text[length] = 0;
    return true;
}

}  // namespace

bool ReadControllerPath(const WideChar* keyPath, WideChar* path, int32_t units) {
    if (units < 1) return false;
    path[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    bool ok = ReadTextValue(key, L"EXENAME", path, units, type);
    RegCloseKey(key);
    if (!ok || type != REG_EXPAND_SZ) return ok;

    // A path such as one under %ProgramFiles% only starts once expanded.
    size_t bytes = static_cast<size_t>(units) * sizeof(WideChar);
    auto* raw = static_cast<WideChar*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (raw == nullptr) {
        path[0] = 0;
        return false;
    }
    CopyMemory(raw, path, bytes);
    DWORD needed = ExpandEnvironmentStringsW(raw, path, static_cast<DWORD>(units));
    HeapFree(GetProcessHeap(), 0, raw);
    if (needed == 0 || needed > static_cast<DWORD>(units)) {
        path[0] = 0;
        return false;
    }
    return true;
}
