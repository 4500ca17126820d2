// Clock, sleep, last-error code, language, the lock and the load hooks.
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix/standin_state.h"

namespace {

// Kept per thread and outside StandInState, so one thread's failure code does not overwrite
// another's, and ResetPlatformStandIn leaves it as it was.
thread_local uint32_t lastError = 0;

std::recursive_mutex libraryLock;
// Counts this thread's nested entries, because a recursive_mutex cannot be asked who owns it. Two
// enters and one leave give 1, which still counts as held.
thread_local int32_t lockDepth = 0;

uint32_t RealTick() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    uint64_t ms = uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps, like the platform's count
}

}  // namespace

void ResetPlatformStandIn() {
    auto hold = HoldStandIn();
    StandIn() = StandInState{};
}

uint32_t TickCount() {
    auto hold = HoldStandIn();
    return StandIn().virtualClock ? StandIn().virtualTick : RealTick();
}

void SleepMs(uint32_t ms) {
    {
        auto hold = HoldStandIn();
        StandIn().sleeps.push_back(ms);
        // Under the virtual clock a sleep returns at once and just moves the tick, modulo 2^32:
        // from 4294967290, a sleep of 10 gives 4.
        if (StandIn().virtualClock) {
            StandIn().virtualTick += ms;
            return;
        }
    }
    // The real wait starts after the block above has released the lock. 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the remaining time written back to t, so the loop waits
    // for the rest and not the full time again.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void UseVirtualClock(uint32_t startTick) {
    auto hold = HoldStandIn();
    StandIn().virtualClock = true;
    StandIn().virtualTick = startTick;
}
void UseRealClock() {
    auto hold = HoldStandIn();
    StandIn().virtualClock = false;
}
void AdvanceVirtualClock(uint32_t ms) {
    auto hold = HoldStandIn();
    StandIn().virtualTick += ms;
}
std::vector<uint32_t> Sleeps() {
    auto hold = HoldStandIn();
    return StandIn().sleeps;
}

uint32_t GetLastErrorCode() {
    return lastError;
}
void SetLastErrorCode(uint32_t code) {
    lastError = code;
}

void SetJapaneseOverride(int32_t japanese) {
    auto hold = HoldStandIn();
    StandIn().japanese = japanese;
}

bool SystemLanguageIsJapanese() {
    int32_t japanese = -1;
    {
        auto hold = HoldStandIn();
        japanese = StandIn().japanese;
    }
    // A negative override means none is set; 0 forces false and 1 forces true.
    if (japanese >= 0) return japanese == 1;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides, even against a later one: LC_ALL=C
        // with LANG=ja_JP.UTF-8 gives false.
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
    ++lockDepth;
}
void LeaveLibraryLock() {
    --lockDepth;
    libraryLock.unlock();
}
bool LibraryLockHeldByThisThread() {
    return lockDepth > 0;
}

void DisableThreadNotices(HANDLE) {}
void InitCommonControlsAtLoad() {}
