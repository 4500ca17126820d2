// Clock, sleep, last-error code, language, the one lock and the load-time
// hooks.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include "platform/platform.h"

namespace {

// Usable only between CreateLibraryLock and DeleteLibraryLock. The same thread may enter it again,
// and must then leave it as many times.
CRITICAL_SECTION libraryLock;

}  // namespace

uint32_t TickCount() {
    // Wraps to 0 after about 49.7 days, so measure a span by unsigned subtraction, not by
    // comparing two ticks.
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

uint32_t GetLastErrorCode() {
    return GetLastError();
}

void SetLastErrorCode(uint32_t code) {
    SetLastError(code);
}

bool SystemLanguageIsJapanese() {
    // Compares the primary language and ignores the region. It reads the system's default, not
    // that of the user being served.
    return PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_JAPANESE;
}

void CreateLibraryLock() {
    InitializeCriticalSection(&libraryLock);
}

void DeleteLibraryLock() {
    DeleteCriticalSection(&libraryLock);
}

void EnterLibraryLock() {
    EnterCriticalSection(&libraryLock);
}

void LeaveLibraryLock() {
    LeaveCriticalSection(&libraryLock);
}

void DisableThreadNotices(HANDLE module) {
    DisableThreadLibraryCalls(static_cast<HMODULE>(module));
}

void InitCommonControlsAtLoad() {
    InitCommonControls();
    INITCOMMONCONTROLSEX controls = {};
    // The call uses this size to tell which form of the structure it gets, so it must be set
    // first.
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
}
