// Messages to the interactive users. The library runs inside the spooler
// service, which has no desktop of its own: the message goes to every active
// terminal session.
#include <windows.h>
#include <wtsapi32.h>

#include "platform/platform.h"

namespace {

DWORD ByteLength(const WideChar* text) {
    DWORD units = 0;
    while (text[units] != 0) ++units;
    return units * sizeof(WideChar);
}

}  // namespace

int32_t ShowMessageToUsers(const WideChar* text, const WideChar* title, uint32_t style) {
    WTS_SESSION_INFOW* sessions = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
        return MessageBoxW(GetDesktopWindow(), text, title, style);
    }
    // No active session, or none that answered: nobody consented.
    int32_t answer = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (sessions[i].State != WTSActive) continue;
        DWORD response = 0;
        BOOL sent =
            WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId,
                            const_cast<LPWSTR>(title), ByteLength(title), const_cast<LPWSTR>(text),
                            ByteLength(text), style, 0, &response, TRUE);
        answer = sent ? static_cast<int32_t>(response) : 0;
    }
    if (sessions != nullptr) WTSFreeMemory(sessions);
    return answer;
}
