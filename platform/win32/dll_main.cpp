// The DLL's entry point: the library's load and unload hooks.
#include <windows.h>

#include "monitor/monitor_entry.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        OnLibraryLoad(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        OnLibraryUnload();
    }
    return TRUE;
}
