// The test controls: what they set is read by the platform's own files, under
// its lock; what they hand out are copies of the records.
#include "platform/posix/platform_control.h"

#include "platform/posix/posix_state.h"

std::vector<PrinterCall> PrinterCalls() {
    auto hold = HoldPlatformState();
    return PlatformState().printerCalls;
}
int32_t OpenPrinterHandles() {
    auto hold = HoldPlatformState();
    return PlatformState().openHandles;
}

void ScriptMessageAnswers(const std::vector<int32_t>& answers) {
    auto hold = HoldPlatformState();
    PlatformState().scriptedAnswers.insert(PlatformState().scriptedAnswers.end(), answers.begin(),
                                           answers.end());
}

std::vector<ShownMessage> ShownMessages() {
    auto hold = HoldPlatformState();
    return PlatformState().shown;
}

void KeepShownMessages(bool keep) {
    auto hold = HoldPlatformState();
    PlatformState().keepShown = keep;
}

void UseVirtualClock(uint32_t startTick) {
    auto hold = HoldPlatformState();
    PlatformState().virtualClock = true;
    PlatformState().virtualTick = startTick;
}
void UseRealClock() {
    auto hold = HoldPlatformState();
    PlatformState().virtualClock = false;
}
void AdvanceVirtualClock(uint32_t ms) {
    auto hold = HoldPlatformState();
    PlatformState().virtualTick += ms;
}
std::vector<uint32_t> Sleeps() {
    auto hold = HoldPlatformState();
    return PlatformState().sleeps;
}

void SetJapaneseOverride(int32_t japanese) {
    auto hold = HoldPlatformState();
    PlatformState().japanese = japanese;
}

bool LibraryLockHeldByThisThread() {
    return libraryLockDepth > 0;
}

std::vector<WideString> RunCommandLines() {
    auto hold = HoldPlatformState();
    return PlatformState().commandLines;
}

void SimulateController(bool on, bool startable, uint32_t exitCode) {
    auto hold = HoldPlatformState();
    PlatformState().simulateController = on;
    PlatformState().simulatedStartable = startable;
    PlatformState().simulatedExitCode = exitCode;
}
