// The library's export and its load and unload hooks.
#pragma once

#include "platform/platform.h"

// The one export. `registryRoot` is the path of the monitor's own key below
// HKEY_LOCAL_MACHINE. Reads SortMode (default 1), SamePoint (default 1) and
// SameBlock (default 6), each only when stored as a DWORD, into
// state.settings, and returns the static table of entry points. Null or empty
// path: ERROR_INVALID_PARAMETER and null. The spooler calls it before it opens
// any port; the settings are then only read, from any thread, and take no
// lock.
//
// Declared with C linkage and the platform's calling convention so that the
// DLL exports exactly the undecorated name "InitializePrintMonitor".
extern "C" LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR registryRoot);

// Called by the DLL's entry point when the library is loaded: creates the one
// lock, turns off thread notices for `module` and initialises the common
// controls. Always succeeds.
void OnLibraryLoad(HANDLE module);

// Called when the library is unloaded: deletes the lock.
void OnLibraryUnload();
