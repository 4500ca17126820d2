// The Linux side of the platform seam, as the cutmon command sets it up.
//
// Where Windows keeps the monitor's settings in the registry and the profile
// and knows the printers, the Linux command states them here, in memory, from
// its options before each job; it also chooses how a message to the user is
// answered. The engine reads them through platform/platform.h as it reads the
// real ones on Windows. The clock, sleeps, the locale and child processes are
// the system's own.
//
// The test controls (a virtual clock, scripted answers, records of the calls)
// are in platform/posix/platform_control.h.
//
// Every function here may be called from any thread, also while the engine
// runs on others: the tables are kept under a lock of the platform's own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

using WideString = std::basic_string<WideChar>;

// Back to the start: empty tables, no records, no scripted answers (a message
// then meets no one and is answered 0), the real clock, the language from
// the locale, real controller processes.
void ResetPlatform();

// ---- Registry (below HKEY_LOCAL_MACHINE; key paths compared A-Z as a-z) ----
void SetRegistryDword(const WideString& key, const WideString& name, uint32_t value);
// A string value (REG_SZ, or REG_EXPAND_SZ with `expandable`, whose
// %NAME% parts are taken from the environment when read).
void SetRegistryString(const WideString& key, const WideString& name, const WideString& value,
                       bool expandable = false);
void RemoveRegistryKey(const WideString& key);

// ---- Profile ----------------------------------------------------------------
void SetProfileInt(const WideString& section, const WideString& key, uint32_t value);

// ---- Printers ---------------------------------------------------------------
// A printer that can be opened by `name`; its level-2 information gives
// `driverName` and `printerName`, unless `infoReadable` is false.
void AddPrinter(const WideString& name, const WideString& driverName, const WideString& printerName,
                bool infoReadable = true);

// ---- Messages -----------------------------------------------------------------
struct ShownMessage {
    WideString text;
    WideString title;
    uint32_t style;
    int32_t answer;
};
// How a message is answered when no scripted answer is left.
enum class MessageFallback {
    NoOne,     // no user is there: answered 0
    Always,    // every message answered with the given answer
    Terminal,  // shown on the terminal, the buttons of the style asked and
               // read back from standard input; 0 when that is no terminal
};
void SetMessageFallback(MessageFallback mode, int32_t answer = IDOK);
// Called after every message with what was shown and answered; null for none.
// It runs on the thread that showed the message, without the platform's lock.
void SetMessageObserver(void (*observer)(const ShownMessage& message));

// ---- Text -----------------------------------------------------------------------------
std::string ToUtf8(const WideString& text);
WideString FromUtf8(const std::string& text);
