// The platform's own state, the clock, sleep, the last-error code, the
// language, the lock and the load hooks.
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix/posix_state.h"

namespace {

thread_local uint32_t lastError = 0;

std::recursive_mutex libraryLock;

uint32_t RealTick() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    uint64_t ms = uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps, like the platform's count
}

}  // namespace

thread_local int32_t libraryLockDepth = 0;

PosixState& PlatformState() {
    static PosixState s;
    return s;
}

std::unique_lock<std::mutex> HoldPlatformState() {
    static std::mutex lock;
    return std::unique_lock<std::mutex>(lock);
}

WideString FoldKey(const WideString& key) {
    WideString folded = key;
    for (WideChar& c : folded) {
        if (c >= 'A' && c <= 'Z') c = WideChar(c - 'A' + 'a');
    }
    return folded;
}

void ResetPlatform() {
    auto hold = HoldPlatformState();
    PlatformState() = PosixState{};
}

uint32_t TickCount() {
    auto hold = HoldPlatformState();
    return PlatformState().virtualClock ? PlatformState().virtualTick : RealTick();
}

void SleepMs(uint32_t ms) {
    {
        auto hold = HoldPlatformState();
        PlatformState().sleeps.push_back(ms);
        if (PlatformState().virtualClock) {
            PlatformState().virtualTick += ms;
            return;
        }
    }
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

uint32_t GetLastErrorCode() {
    return lastError;
}
void SetLastErrorCode(uint32_t code) {
    lastError = code;
}

bool SystemLanguageIsJapanese() {
    int32_t japanese = -1;
    {
        auto hold = HoldPlatformState();
        japanese = PlatformState().japanese;
    }
    if (japanese >= 0) return japanese == 1;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) return std::strncmp(value, "ja", 2) == 0;
    }
    return false;
}

// A process-wide recursive mutex exists from the start, so creating and
// deleting it have nothing to do here.
void CreateLibraryLock() {}
void DeleteLibraryLock() {}
void EnterLibraryLock() {
    libraryLock.lock();
    ++libraryLockDepth;
}
void LeaveLibraryLock() {
    --libraryLockDepth;
    libraryLock.unlock();
}
void DisableThreadNotices(HANDLE) {}
void InitCommonControlsAtLoad() {}
