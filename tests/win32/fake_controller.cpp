// A stand-in for the maker's controller application: a console program that
// appends its raw command line (UTF-16, one line per run) to the file named by
// CUTMON_CONTROLLER_LOG, the desktop named in its start-up record (empty when
// none) to the file named by CUTMON_CONTROLLER_DESKTOP_LOG, and exits with the
// code in CUTMON_CONTROLLER_EXIT (2 when unset). The library starts it with
// the caller's environment, so the test sets the variables in its own process.
#include <windows.h>

#include <cwchar>

namespace {

DWORD ExitCodeFromEnvironment() {
    wchar_t text[32] = {};
    DWORD n = GetEnvironmentVariableW(L"CUTMON_CONTROLLER_EXIT", text, 32);
    if (n == 0 || n >= 32) return 2;
    return static_cast<DWORD>(std::wcstoul(text, nullptr, 10));
}

// Appends `line` and a line break to the file named by the variable `log`.
void AppendLine(const wchar_t* log, const wchar_t* line) {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(log, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD bytes = static_cast<DWORD>(std::wcslen(line) * sizeof(wchar_t));
    DWORD done = 0;
    WriteFile(file, line, bytes, &done, nullptr);
    const wchar_t end = L'\n';
    WriteFile(file, &end, sizeof end, &done, nullptr);
    CloseHandle(file);
}

}  // namespace

int wmain() {
    AppendLine(L"CUTMON_CONTROLLER_LOG", GetCommandLineW());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    AppendLine(L"CUTMON_CONTROLLER_DESKTOP_LOG",
               startup.lpDesktop != nullptr ? startup.lpDesktop : L"");
    return static_cast<int>(ExitCodeFromEnvironment());
}
