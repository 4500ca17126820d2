// Test controls of the POSIX platform: answers scripted ahead, records of the
// printer, job, message, sleep and process calls, a virtual clock, a fixed
// language and a controller that is never started. The tests include this;
// the cutmon command only where it must (answers it knows in advance, no
// controller on Linux, no record kept of a long job's messages).
//
// Every control may be called from any thread, also while the engine runs on
// others: the records are handed out as copies taken under the platform's
// lock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/posix/posix_platform.h"

// ---- Printers ---------------------------------------------------------------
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
// Answers for the next messages, in order; once used up, the fallback answers.
void ScriptMessageAnswers(const std::vector<int32_t>& answers);
std::vector<ShownMessage> ShownMessages();
// Off: messages are still answered and passed to the observer, but
// ShownMessages() no longer keeps them, so that a long job does not hold every
// one. On again after ResetPlatform.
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

// Splits a command line into its items by the platform's rules, as
// RunAsJobUser does before it starts the program: the first item runs to the
// next blank, or, when quoted, to the next double quote; in the others, 2n
// backslashes before a double quote give n and the quote opens or closes a
// quoted part, 2n + 1 give n and a literal double quote, other backslashes
// stand as they are, and blanks outside quotes separate.
std::vector<WideString> SplitCommandLine(const WideString& line);

// ---- Lock -----------------------------------------------------------------------------
bool LibraryLockHeldByThisThread();
