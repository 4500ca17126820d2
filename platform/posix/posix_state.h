// The POSIX platform's own state, shared by its files: the tables the command
// fills, and what the test controls set and record.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/posix/platform_control.h"

struct RegistryValue {
    bool isDword = false;
    bool expandable = false;
    uint32_t dword = 0;
    WideString text;
};
struct PosixPrinter {
    WideString driverName;
    WideString printerName;
    bool infoReadable = true;
};
struct PrinterHandle {
    WideString printer;
};

struct PosixState {
    // ---- Tables, filled by the command or a test
    // keys folded A-Z to a-z
    std::map<WideString, std::map<WideString, RegistryValue>> registry;
    std::map<WideString, uint32_t> profile;  // "section\nkey"
    std::map<WideString, PosixPrinter> printers;
    MessageFallback fallback = MessageFallback::NoOne;
    int32_t fallbackAnswer = IDOK;
    void (*observer)(const ShownMessage&) = nullptr;

    // ---- Test controls and records
    std::vector<PrinterCall> printerCalls;
    int32_t openHandles = 0;

    std::vector<int32_t> scriptedAnswers;
    size_t nextAnswer = 0;
    std::vector<ShownMessage> shown;
    bool keepShown = true;

    bool virtualClock = false;
    uint32_t virtualTick = 0;
    std::vector<uint32_t> sleeps;

    int32_t japanese = -1;

    std::vector<WideString> commandLines;
    bool simulateController = false;
    bool simulatedStartable = true;
    uint32_t simulatedExitCode = 2;
};

// The state, and the lock it is read and written under: the engine calls the
// platform from any spooler thread, and tests set tables and read records
// from theirs. Never held while the platform waits (a real sleep, an answer
// on the terminal, a child process) or calls out (a message observer), so
// that one thread's wait does not hold up the others, and an observer may
// use the controls.
PosixState& PlatformState();
std::unique_lock<std::mutex> HoldPlatformState();
WideString FoldKey(const WideString& key);

// A string the engine passed, null read as empty.
inline WideString Text(const WideChar* s) {
    return s == nullptr ? WideString() : WideString(s);
}

// Copies source into target's `units` (at least 1), cut so that the
// terminator fits, as the platform's calls cut what does not fit.
inline void CopyCut(WideChar* target, int32_t units, const WideString& source) {
    size_t n = source.size() < size_t(units - 1) ? source.size() : size_t(units - 1);
    for (size_t i = 0; i < n; ++i) target[i] = source[i];
    target[n] = 0;
}

// How often the calling thread has entered the library lock and not yet left.
extern thread_local int32_t libraryLockDepth;
