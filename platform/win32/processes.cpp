// Starting the controller as the job's user and waiting for its exit code.
#include <windows.h>

#include "platform/platform.h"

namespace {

// The token of the user the spooler's thread works for, or the spooler's own
// when the thread carries none, as a primary token for a new process.
HANDLE JobUserToken() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) {
        return nullptr;
    }
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                          &primary)) {
        primary = nullptr;
    }
    CloseHandle(token);
    return primary;
}

}  // namespace

bool RunAsJobUser(const WideChar* commandLine, uint32_t& exitCode) {
    // CreateProcessAsUserW may write into the command line: hand it a copy.
    size_t units = 0;
    while (commandLine[units] != 0) ++units;
    auto* line =
        static_cast<WideChar*>(HeapAlloc(GetProcessHeap(), 0, (units + 1) * sizeof(WideChar)));
    if (line == nullptr) return false;
    CopyMemory(line, commandLine, (units + 1) * sizeof(WideChar));

    HANDLE token = JobUserToken();
    if (token == nullptr) {
        HeapFree(GetProcessHeap(), 0, line);
        return false;
    }
    // The controller is a window program that the job waits for without a
    // limit. A record naming no desktop would start it on a window station
    // and desktop that no one sees or can use; the interactive desktop of the
    // token's session is where its user can answer it.
    wchar_t desktop[] = L"winsta0\\default";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessAsUserW(token, nullptr, line, nullptr, nullptr, FALSE,
                                        CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr,
                                        nullptr, &startup, &process);
    HeapFree(GetProcessHeap(), 0, line);
    if (!started) {
        CloseHandle(token);
        return false;
    }
    // A console program never waits for input: WaitForInputIdle then fails at
    // once, which says nothing about the controller; its exit code decides.
    WaitForInputIdle(process.hProcess, INFINITE);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    bool ok = GetExitCodeProcess(process.hProcess, &code) != FALSE;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(token);
    if (ok) exitCode = code;
    return ok;
}
