// Test and command knobs of the POSIX stand-in for the platform. Only tests
// and the cutmon command include this; the engine sees platform/platform.h.
//
// The stand-in keeps the registry, the profile and the printers in an
// in-memory table, records every printer and job call and every message, can
// answer messages from a script, and can switch to a virtual clock on which a
// sleep advances the tick at once.
//
// Every control may be called from any thread, also while the engine runs on
// others: the records are handed out as copies taken under the stand-in's
// lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

using WideString = std::basic_string<WideChar>;

// Back to the start: empty tables, no records, no scripted answers (a message
// then meets no one and is answered 0), the real clock, the language from
// the locale, real controller processes.
void ResetPlatformStandIn();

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

enum class PrinterCallKind { Open, LastPageEjected, Close };
struct PrinterCall {
    PrinterCallKind kind;
    WideString printer;  // the name the handle was opened on
    uint32_t jobId;      // for LastPageEjected
};
// OpenJobPrinter, ReportLastPageEjected and CloseJobPrinter, in order
// (ReadPrinterNames' own short-lived handle is not recorded).
std::vector<PrinterCall> PrinterCalls();
// Handles from OpenJobPrinter not yet closed.
int32_t OpenPrinterHandles();

// ---- Messages -----------------------------------------------------------------
struct ShownMessage {
    WideString text;
    WideString title;
    uint32_t style;
    int32_t answer;
};
// Answers for the next messages, in order; once used up, the fallback answers.
void ScriptMessageAnswers(const std::vector<int32_t>& answers);
enum class MessageFallback {
    NoOne,     // no user is there: answered 0
    Always,    // every message answered with the given answer
    Terminal,  // shown on the terminal, the buttons of the style asked and
               // read back from standard input; 0 when that is no terminal
};
void SetMessageFallback(MessageFallback mode, int32_t answer = IDOK);
std::vector<ShownMessage> ShownMessages();
// Called after every message with what was shown and answered; null for none.
// It runs on the thread that showed the message, without the stand-in's lock.
void SetMessageObserver(void (*observer)(const ShownMessage& message));
// Off: messages are still answered and passed to the observer, but
// ShownMessages() no longer keeps them, so that a long job does not hold every
// one. On again after ResetPlatformStandIn.
void KeepShownMessages(bool keep);

// ---- Clock ----------------------------------------------------------------------
// The tick starts at `startTick` (nonzero: 0 marks "no wait") and moves only
// when slept or advanced.
void UseVirtualClock(uint32_t startTick = 0x10000);
void UseRealClock();
void AdvanceVirtualClock(uint32_t ms);
// Every sleep asked for, in milliseconds, in order.
std::vector<uint32_t> Sleeps();

// ---- Language ---------------------------------------------------------------------
// 1 Japanese, 0 not, -1 from the locale (LC_ALL, LC_MESSAGES, LANG; the first
// that is set and not empty decides: Japanese when it begins with "ja").
void SetJapaneseOverride(int32_t japanese);

// ---- Controller processes --------------------------------------------------------
// Every command line given to RunAsJobUser, in order.
std::vector<WideString> RunCommandLines();
// With `on`, RunAsJobUser starts nothing: it fails when `startable` is false,
// else gives `exitCode`. Off: a real child process, whose standard output
// goes to standard error (standard output may carry the port's bytes).
void SimulateController(bool on, bool startable = true, uint32_t exitCode = 2);

// Splits a command line into its items by the platform's rules: the first
// item runs to the next blank, or, when quoted, to the next double quote;
// in the others, 2n backslashes before a double quote give n and the quote
// opens or closes a quoted part, 2n + 1 give n and a literal double quote,
// other backslashes stand as they are, and blanks outside quotes separate.
std::vector<WideString> SplitCommandLine(const WideString& line);

// ---- Lock -----------------------------------------------------------------------------
bool LibraryLockHeldByThisThread();

// ---- Text -----------------------------------------------------------------------------
std::string ToUtf8(const WideString& text);
WideString FromUtf8(const std::string& text);
